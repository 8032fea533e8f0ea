#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/files/fs.hpp"
#include "platform/files/long_path_win32.hpp"
#include "platform/system/handle_win32.hpp"
#include "platform/system/wide_win32.hpp"

namespace vesk_test::platform {

namespace {

// libstdc++'s file-system calls on Windows report some errors as C runtime
// errno values (generic category) and others as Win32 codes (system category).
error_kind kind_of_errno(int code) {
    switch (code) {
        case ENOENT:
            return error_kind::not_found;
        case EACCES:
        case EPERM:
            return error_kind::permission_denied;
        case EEXIST:
            return error_kind::already_exists;
        case EAGAIN:
            return error_kind::would_block;
        case EPIPE:
            return error_kind::broken_pipe;
        case EINVAL:
            return error_kind::invalid_input;
        case EINTR:
            return error_kind::interrupted;
        case ENOSYS:
            return error_kind::unsupported;
        default:
            return error_kind::other;
    }
}

win32::unique_handle open_file(const std::string& path, DWORD access, DWORD disposition) {
    // Shared like the C runtime's files: others may read, write or delete meanwhile.
    constexpr DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    return win32::unique_handle(::CreateFileW(win32::long_path(path).c_str(), access, share,
                                              nullptr, disposition, FILE_ATTRIBUTE_NORMAL,
                                              nullptr));
}

bool is_directory(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Where the parent of the directory that `full` holds up to `length` ends;
// 0 at a root ("\\?\C:\"), whose parent is not ours to create.
std::size_t parent_length(const std::wstring& full, std::size_t length) {
    const std::size_t separator = full.rfind(L'\\', length - 1);
    constexpr std::size_t verbatim_prefix = 4;
    return separator == std::wstring::npos || separator <= verbatim_prefix + 2 ? 0 : separator;
}

}  // namespace

error from_error_code(const std::error_code& code) {
    if (code.category() == std::system_category()) {
        return os_error(code.value());
    }
    return error{kind_of_errno(code.value()), code.value(), code.message(), std::nullopt};
}

result<void> create_dir_all(std::string_view path) {
    std::wstring full = win32::long_path(path);
    while (full.size() > 1 && (full.back() == L'\\' || full.back() == L'/')) {
        full.pop_back();
    }
    // The directories still to create, as lengths of prefixes of `full`,
    // the deepest first; each parent is created only when one is missing.
    std::vector<std::size_t> pending{full.size()};
    while (!pending.empty()) {
        const std::wstring directory = full.substr(0, pending.back());
        if (::CreateDirectoryW(directory.c_str(), nullptr)) {
            pending.pop_back();
            continue;
        }
        const DWORD code = ::GetLastError();
        if (code == ERROR_ALREADY_EXISTS && is_directory(directory)) {
            pending.pop_back();
            continue;
        }
        const std::size_t parent = parent_length(full, pending.back());
        if (code != ERROR_PATH_NOT_FOUND || parent == 0) {
            return with_path(os_error(static_cast<int>(code)), std::string(path));
        }
        pending.push_back(parent);
    }
    return {};
}

result<void> write_file(std::string_view path, std::string_view bytes) {
    const std::string name(path);
    win32::unique_handle file = open_file(name, GENERIC_WRITE, CREATE_ALWAYS);
    if (!file.valid()) {
        return with_path(last_os_error(), name);
    }
    // Handles write raw bytes: no text-mode "\r\n" anywhere on this path.
    std::size_t done = 0;
    while (done < bytes.size()) {
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1 << 30));
        DWORD written = 0;
        if (!::WriteFile(file.get(), bytes.data() + done, chunk, &written, nullptr)) {
            return with_path(last_os_error(), name);
        }
        done += written;
    }
    if (!::CloseHandle(file.release())) {
        return with_path(last_os_error(), name);
    }
    return {};
}

result<void> rename_replacing(std::string_view from, std::string_view to) {
    const std::string target(to);
    if (!::MoveFileExW(win32::long_path(from).c_str(), win32::long_path(target).c_str(),
                       MOVEFILE_REPLACE_EXISTING)) {
        return with_path(last_os_error(), target);
    }
    return {};
}

result<void> append_file(std::string_view path, std::string_view bytes) {
    const std::string name(path);
    // Append-only access: every write lands at the end of the file as it is
    // then. Read access too, which a lock needs.
    win32::unique_handle file = open_file(name, FILE_APPEND_DATA | FILE_READ_DATA, OPEN_ALWAYS);
    if (!file.valid()) {
        return with_path(last_os_error(), name);
    }
    if (bytes.size() > 0xFFFFFFFFu) {
        return with_path(os_error(ERROR_INVALID_PARAMETER), name);
    }
    // Appenders take turns: not every implementation of append-only access
    // finds the end and writes there in one step (Wine's does not, and
    // loses lines when processes append at once). The lock is on one byte
    // far past any data, so that it keeps no reader or writer from the file.
    OVERLAPPED turn{};
    turn.OffsetHigh = 0x40000000;
    if (!::LockFileEx(file.get(), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &turn)) {
        return with_path(last_os_error(), name);
    }
    DWORD written = 0;
    const BOOL wrote =
        ::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    const DWORD write_error = ::GetLastError();
    (void)::UnlockFileEx(file.get(), 0, 1, 0, &turn);
    if (!wrote) {
        return with_path(os_error(static_cast<int>(write_error)), name);
    }
    if (written != bytes.size()) {
        return with_path(os_error(ERROR_DISK_FULL), name);
    }
    if (!::CloseHandle(file.release())) {
        return with_path(last_os_error(), name);
    }
    return {};
}

result<void> remove_file(std::string_view path) {
    // The "\\?\" form: a file whose path is longer than the old limit goes too.
    if (!::DeleteFileW(win32::long_path(path).c_str())) {
        const DWORD code = ::GetLastError();
        if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND) {
            return with_path(os_error(static_cast<int>(code)), std::string(path));
        }
    }
    return {};
}

bool nothing_at(std::string_view path) {
    if (::GetFileAttributesW(win32::long_path(path).c_str()) != INVALID_FILE_ATTRIBUTES) {
        return false;
    }
    const DWORD code = ::GetLastError();
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

result<std::string> read_file(std::string_view path) {
    const std::string name(path);
    const win32::unique_handle file = open_file(name, GENERIC_READ, OPEN_EXISTING);
    if (!file.valid()) {
        return with_path(last_os_error(), name);
    }
    std::string bytes;
    char buffer[65536];
    for (;;) {
        DWORD read = 0;
        if (!::ReadFile(file.get(), buffer, sizeof buffer, &read, nullptr)) {
            // A pipe whose writer has gone has simply ended.
            if (::GetLastError() == ERROR_BROKEN_PIPE) {
                break;
            }
            return with_path(last_os_error(), name);
        }
        if (read == 0) {
            break;
        }
        bytes.append(buffer, read);
    }
    return bytes;
}

}  // namespace vesk_test::platform
