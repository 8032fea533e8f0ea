/*
 * Writes bytes directly to descriptors 1 and 2, continuing after partial writes until all are out
 * or an error comes back. A process-wide switch, once set, makes each later write_stdout or
 * write_stderr flush both C streams first; nothing here turns it off again.
 */
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "platform/system/fd_posix.hpp"
#include "platform/terminal/stdio.hpp"

namespace vesk_test::platform {

result<void> write_all_fd(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        // A signal that arrived before any byte was written is no failure, so the same range is
        // tried again.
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

namespace {

std::atomic<bool> flushing_c_stdio{false};

void flush_c_stdio_if_asked() {
    if (flushing_c_stdio.load(std::memory_order_relaxed)) {
        std::fflush(stdout);
        std::fflush(stderr);
    }
}

}  // namespace

void flush_c_stdio_before_writes() {
    flushing_c_stdio.store(true);
}

result<void> write_stdout(std::string_view bytes) {
    flush_c_stdio_if_asked();
    return write_all_fd(1, bytes);
}
result<void> write_stderr(std::string_view bytes) {
    flush_c_stdio_if_asked();
    return write_all_fd(2, bytes);
}

}  // namespace vesk_test::platform
