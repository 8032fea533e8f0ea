#include <cerrno>

#include "platform/error.hpp"

namespace platform {

// On POSIX the OS error numbers are the errno values.
error os_error(int code) { return errno_error(code); }

error last_os_error() { return errno_error(errno); }

}  // namespace platform
