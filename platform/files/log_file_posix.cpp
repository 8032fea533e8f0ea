/*
 * Keeps a log file on a POSIX descriptor stored in a pointer-sized slot. Creating opens and
 * truncates the file, and writes go through the shared descriptor helper.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/files/log_file.hpp"
#include "platform/system/fd_posix.hpp"

namespace vesk_test::platform {

namespace {

// The descriptor lives in the handle slot, offset by one so that 0 means "none".
int fd_of(void* handle) { return static_cast<int>(reinterpret_cast<std::intptr_t>(handle) - 1); }

}  // namespace

result<log_file> log_file::create(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        return with_path(last_os_error(), path);
    }
    // Descriptor 0 is valid, so it is stored as 1; fd_of takes the one off again.
    return log_file(reinterpret_cast<void*>(static_cast<std::intptr_t>(fd) + 1));
}

void log_file::close() {
    if (handle_ != nullptr) {
        ::close(fd_of(handle_));
        handle_ = nullptr;
    }
}

result<void> log_file::write(std::string_view bytes) { return write_all_fd(fd_of(handle_), bytes); }

}  // namespace vesk_test::platform
