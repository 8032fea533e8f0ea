/*
 * Opens a pipe and gives each end an owner, or returns the errno error on failure.
 */
#include "platform/system/fd_posix.hpp"

#include <fcntl.h>

#include "platform/system/error.hpp"

namespace vesk_test::platform {

result<pipe_ends> make_pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return last_os_error();
    }
    return pipe_ends{fd_owner(fds[0]), fd_owner(fds[1])};
}

}  // namespace vesk_test::platform
