/*
 * Passes the handle from one log file to another; the source is left with null, so just one object
 * closes it.
 */
#include "platform/files/log_file.hpp"

#include <utility>

namespace vesk_test::platform {

log_file::log_file(log_file&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

log_file& log_file::operator=(log_file&& other) noexcept {
    if (this != &other) {
        close();
        // The old handle is closed before this overwrites it, or it would leak.
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

log_file::~log_file() { close(); }

}  // namespace vesk_test::platform
