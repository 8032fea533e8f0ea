/*
 * Rewrites a UTF-8 path into the verbatim form that escapes the length limit. The system first
 * makes the path absolute, because verbatim paths are not normalized later.
 */
#include "platform/files/long_path_win32.hpp"

#include <windows.h>

#include "platform/system/wide_win32.hpp"

namespace vesk_test::platform::win32 {

namespace {

bool starts_with(std::wstring_view text, std::wstring_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// The absolute form of `path`, or "" when the system cannot give it.
std::wstring full_path(const std::wstring& path) {
    std::wstring full(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            ::GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (length == 0) {
            return {};
        }
        // Success returns the length without the NUL, so it is below the buffer size. A
        // 300-character result first returns 301, then 300 on the second pass.
        if (length < full.size()) {
            full.resize(length);
            return full;
        }
        // Too small: `length` is the size needed, terminating NUL included.
        full.resize(length);
    }
}

}  // namespace

std::wstring long_path(std::string_view utf8) {
    const std::wstring wide = widen(utf8);
    const auto verbatim = [](std::wstring_view path) {
        return starts_with(path, L"\\\\?\\") || starts_with(path, L"\\\\.\\");
    };
    if (wide.empty() || verbatim(wide)) {
        return wide;
    }
    const std::wstring full = full_path(wide);
    // A device name such as NUL can become "\\.\NUL" here and must not get another prefix.
    if (full.empty() || verbatim(full)) {
        return full.empty() ? wide : full;
    }
    // The two leading backslashes give way to the prefix: \\server\share becomes
    // \\?\UNC\server\share.
    if (starts_with(full, L"\\\\")) {
        return L"\\\\?\\UNC\\" + full.substr(2);
    }
    return L"\\\\?\\" + full;
}

}  // namespace vesk_test::platform::win32
