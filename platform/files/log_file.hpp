// A text file written line by line (the result log).
#pragma once

#include <string>
#include <string_view>

#include "platform/system/result.hpp"

namespace vesk_test::platform {

// Created (or truncated) on open, written in binary mode, closed on release.
class log_file {
public:
    static result<log_file> create(const std::string& path);

    log_file(log_file&& other) noexcept;
    log_file& operator=(log_file&& other) noexcept;
    log_file(const log_file&) = delete;
    log_file& operator=(const log_file&) = delete;
    ~log_file();

    result<void> write(std::string_view bytes);

private:
    explicit log_file(void* handle) : handle_(handle) {}
    void close();
    void* handle_ = nullptr;
};

}  // namespace vesk_test::platform
