#include <cerrno>

#include "platform/system/error.hpp"

namespace vesk_test::platform {

// On POSIX the OS error numbers are the errno values.
error os_error(int code) { return errno_error(code); }

error last_os_error() { return errno_error(errno); }

}  // namespace vesk_test::platform
