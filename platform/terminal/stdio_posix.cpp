#include <unistd.h>

#include <cerrno>

#include "platform/system/fd_posix.hpp"
#include "platform/terminal/stdio.hpp"

namespace vesk_test::platform {

result<void> write_all_fd(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return last_os_error();
        }
        done += static_cast<std::size_t>(n);
    }
    return {};
}

result<void> write_stdout(std::string_view bytes) {
    return write_all_fd(1, bytes);
}
result<void> write_stderr(std::string_view bytes) {
    return write_all_fd(2, bytes);
}

}  // namespace vesk_test::platform
