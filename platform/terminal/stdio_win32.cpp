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

std::string hex(std::uintptr_t value, int digits) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%0*llx", digits, static_cast<unsigned long long>(value));
    return text;
}

// "0x00007ff6a1b2c3d4 name.exe+0x1234": the address, and where it lies in its
// module so that it can be looked up in that module's map or debug info.
std::string describe_frame(void* address) {
    std::string line = hex(reinterpret_cast<std::uintptr_t>(address), 16);
    HMODULE module = nullptr;
    constexpr DWORD flags =
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
    wchar_t path[MAX_PATH];
    if (::GetModuleHandleExW(flags, static_cast<LPCWSTR>(address), &module)) {
        const DWORD length = ::GetModuleFileNameW(module, path, MAX_PATH);
        if (length > 0 && length < MAX_PATH) {
            std::wstring_view name(path, length);
            name = name.substr(name.find_last_of(L"\\/") + 1);
            const auto offset = reinterpret_cast<std::uintptr_t>(address) -
                                reinterpret_cast<std::uintptr_t>(module);
            line += ' ';
            line += win32::narrow_lossy(name);
            line += '+';
            line += hex(offset, 1);
        }
    }
    return line;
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

std::vector<std::string> capture_backtrace() {
    void* frames[62];
    const USHORT count = ::CaptureStackBackTrace(0, 62, frames, nullptr);
    std::vector<std::string> lines;
    for (USHORT i = 0; i < count; ++i) {
        // Some systems end the walk with a null frame; it names no code, and
        // the module query would take it for the executable itself.
        if (frames[i] != nullptr) {
            lines.push_back(describe_frame(frames[i]));
        }
    }
    return lines;
}

}  // namespace vesk_test::platform
