/*
 * Keeps a log file on a Win32 handle, with null meaning closed. Creation errors name the path,
 * while write errors carry only what the system reported.
 */
#include <windows.h>

#include "platform/files/log_file.hpp"
#include "platform/files/long_path_win32.hpp"

namespace vesk_test::platform {

result<log_file> log_file::create(const std::string& path) {
    HANDLE handle = CreateFileW(win32::long_path(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    // CreateFileW reports failure with this value, not null, so it must be caught before close()
    // could take it for an open handle.
    if (handle == INVALID_HANDLE_VALUE) {
        return with_path(last_os_error(), path);
    }
    return log_file(handle);
}

void log_file::close() {
    if (handle_ != nullptr) {
        CloseHandle(handle_);
        handle_ = nullptr;
    }
}

result<void> log_file::write(std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD written = 0;
        // WriteFile counts in 32 bits, so large input goes out in pieces of at most 1 GiB.
        const DWORD chunk =
            static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
        if (!WriteFile(handle_, bytes.data() + done, chunk, &written, nullptr)) {
            return last_os_error();
        }
        done += written;
    }
    return {};
}

}  // namespace vesk_test::platform
