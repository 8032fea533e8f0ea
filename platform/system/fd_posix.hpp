// Writing to a POSIX file descriptor (POSIX side only).
#pragma once

#include <string_view>

#include "platform/system/result.hpp"

namespace vesk_test::platform {

// Writes every byte, retrying short writes and EINTR; async-signal-safe.
result<void> write_all_fd(int fd, std::string_view bytes);

}  // namespace vesk_test::platform
