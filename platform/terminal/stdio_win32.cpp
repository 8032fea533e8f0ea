/*
 * Writes to the standard handles, choosing the route anew on each call: a handle that answers
 * GetConsoleMode is a console and gets UTF-16, while a file or pipe gets the bytes unchanged. Both
 * routes loop over partial writes and stop at the first error. The optional flush of C stdio comes
 * before either, so text buffered earlier keeps its place.
 */
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>

#include "platform/system/wide_win32.hpp"
#include "platform/terminal/stdio.hpp"

namespace vesk_test::platform {

namespace {

result<void> write_bytes(HANDLE handle, std::string_view bytes) {
    while (!bytes.empty()) {
        // WriteFile takes a 32-bit count, so longer input goes out in pieces of at most 1 GiB
        // instead of being truncated by the cast.
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 30));
        DWORD written = 0;
        if (!::WriteFile(handle, bytes.data(), chunk, &written, nullptr)) {
            return last_os_error();
        }
        bytes.remove_prefix(written);
    }
    return {};
}

// A console shows UTF-16 text whatever its code page; bytes written to it
// would be read in the console's code page and garble anything non-ASCII.
result<void> write_console(HANDLE console, std::string_view bytes) {
    // Converting before cutting keeps a chunk border from falling inside a UTF-8 sequence.
    const std::wstring wide = win32::widen(bytes);
    std::wstring_view text = wide;
    while (!text.empty()) {
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(text.size(), 8192));
        DWORD written = 0;
        if (!::WriteConsoleW(console, text.data(), chunk, &written, nullptr)) {
            return last_os_error();
        }
        text.remove_prefix(written);
    }
    return {};
}

std::atomic<bool> flushing_c_stdio{false};

result<void> write_std(DWORD which, std::string_view bytes) {
    if (flushing_c_stdio.load(std::memory_order_relaxed)) {
        std::fflush(stdout);
        std::fflush(stderr);
    }
    const HANDLE handle = ::GetStdHandle(which);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
        return os_error(ERROR_INVALID_HANDLE);
    }
    DWORD mode = 0;
    if (::GetConsoleMode(handle, &mode)) {
        return write_console(handle, bytes);
    }
    return write_bytes(handle, bytes);
}

}  // namespace

void flush_c_stdio_before_writes() {
    flushing_c_stdio.store(true);
}

result<void> write_stdout(std::string_view bytes) {
    return write_std(STD_OUTPUT_HANDLE, bytes);
}
result<void> write_stderr(std::string_view bytes) {
    return write_std(STD_ERROR_HANDLE, bytes);
}

}  // namespace vesk_test::platform
