// Owning and writing to POSIX file descriptors (POSIX side only).
#pragma once

#include <unistd.h>

#include <string_view>
#include <utility>

#include "platform/system/result.hpp"

namespace vesk_test::platform {

// Writes every byte, retrying short writes and EINTR; async-signal-safe.
result<void> write_all_fd(int fd, std::string_view bytes);

// A file descriptor closed when it goes out of scope.
class fd_owner {
  public:
    fd_owner() = default;
    explicit fd_owner(int fd) : fd_(fd) {}
    fd_owner(fd_owner&& other) noexcept : fd_(other.release()) {}
    fd_owner& operator=(fd_owner&& other) noexcept {
        reset(other.release());
        return *this;
    }
    ~fd_owner() { reset(); }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    void reset(int fd = -1) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = fd;
    }

  private:
    int fd_ = -1;
};

struct pipe_ends {
    fd_owner read;
    fd_owner write;
};

// A pipe, close-on-exec from birth: a child started by a parallel case never
// inherits another case's pipe ends.
result<pipe_ends> make_pipe();

}  // namespace vesk_test::platform
