#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "platform/files/fs.hpp"
#include "platform/system/fd_posix.hpp"

namespace vesk_test::platform {

// libstdc++ reports file-system errors with errno values on POSIX.
error from_error_code(const std::error_code& code) {
    return os_error(code.value());
}

result<void> write_file(std::string_view path, std::string_view bytes) {
    const std::string name(path);
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        return with_path(last_os_error(), name);
    }
    if (const result<void> written = write_all_fd(fd, bytes); !written) {
        ::close(fd);
        return with_path(written.err(), name);
    }
    if (::close(fd) != 0) {
        return with_path(last_os_error(), name);
    }
    return {};
}

result<void> rename_replacing(std::string_view from, std::string_view to) {
    const std::string target(to);
    if (std::rename(std::string(from).c_str(), target.c_str()) != 0) {
        return with_path(last_os_error(), target);
    }
    return {};
}

result<void> append_file(std::string_view path, std::string_view bytes) {
    const std::string name(path);
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) {
        return with_path(last_os_error(), name);
    }
    ssize_t n = 0;
    do {
        n = ::write(fd, bytes.data(), bytes.size());
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        error e = with_path(last_os_error(), name);
        ::close(fd);
        return e;
    }
    if (static_cast<std::size_t>(n) != bytes.size()) {
        // A short write (the disk or a size limit filled up): take the piece
        // back off, so that the next line does not start inside this one.
        const off_t end = ::lseek(fd, 0, SEEK_CUR);
        if (end >= n) {
            (void)::ftruncate(fd, end - n);
        }
        ::close(fd);
        return with_path(errno_error(ENOSPC), name);
    }
    if (::close(fd) != 0) {
        return with_path(last_os_error(), name);
    }
    return {};
}

result<std::string> read_file(std::string_view path) {
    const std::string name(path);
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return with_path(last_os_error(), name);
    }
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            error e = with_path(last_os_error(), name);
            ::close(fd);
            return e;
        }
        if (n == 0) {
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return bytes;
}

result<void> remove_file(std::string_view path) {
    const std::string name(path);
    if (::unlink(name.c_str()) != 0 && errno != ENOENT) {
        return with_path(last_os_error(), name);
    }
    return {};
}

bool nothing_at(std::string_view path) {
    struct stat status {};
    if (::lstat(std::string(path).c_str(), &status) == 0) {
        return false;
    }
    return errno == ENOENT || errno == ENOTDIR;
}

result<void> create_dir_all(std::string_view path) {
    // The directory alone first: its parent usually exists, and then one
    // call does it. Otherwise the full walk creates the missing parents,
    // accepts a directory that exists and names what stands in the way.
    if (::mkdir(std::string(path).c_str(), 0777) == 0) {
        return {};
    }
    std::error_code code;
    std::filesystem::create_directories(to_path(path), code);
    if (code) {
        return with_path(from_error_code(code), std::string(path));
    }
    return {};
}

}  // namespace vesk_test::platform
