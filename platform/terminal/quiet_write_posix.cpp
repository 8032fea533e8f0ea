/*
 * Sends bytes to descriptors 1 and 2 with bare write calls and drops whatever remains at the first
 * real error.
 */
#include <unistd.h>

#include <cerrno>

#include "platform/terminal/stdio.hpp"

namespace vesk_test::platform {

namespace {

void write_quietly(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Zero ends the loop too, since retrying without progress could spin forever.
        if (n <= 0) {
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

}  // namespace

void write_stdout_quietly(std::string_view bytes) {
    write_quietly(1, bytes);
}
void write_stderr_quietly(std::string_view bytes) {
    write_quietly(2, bytes);
}

}  // namespace vesk_test::platform
