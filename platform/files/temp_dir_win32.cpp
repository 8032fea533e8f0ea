#include <windows.h>

#include <random>

#include "platform/files/long_path_win32.hpp"
#include "platform/files/temp_dir.hpp"
#include "platform/system/env.hpp"
#include "platform/system/wide_win32.hpp"

namespace vesk_test::platform {

namespace {

// "C:\..." or "C:/...", or a UNC path "\\server\share\...".
bool is_absolute(std::string_view path) {
    const auto separator = [](char c) { return c == '\\' || c == '/'; };
    if (path.size() >= 3 && path[1] == ':' && separator(path[2])) {
        return true;
    }
    return path.size() >= 2 && separator(path[0]) && separator(path[1]);
}

// Calls `query(size, buffer)` with a growing buffer until the text fits.
template <class win32_query>
std::wstring query_text(win32_query query) {
    std::wstring text(MAX_PATH + 1, L'\0');
    for (;;) {
        const DWORD length = query(static_cast<DWORD>(text.size()), text.data());
        if (length == 0) {
            return {};
        }
        if (length < text.size()) {
            text.resize(length);
            return text;
        }
        text.resize(length);
    }
}

// The first of TMP, TEMP and USERPROFILE that is set and not empty, else the
// Windows directory: the order in which the system chooses a temporary
// directory, followed by hand when its own call fails (some versions refuse
// a variable as long as a path may be).
std::wstring temp_path_from_environment() {
    for (const wchar_t* name : {L"TMP", L"TEMP", L"USERPROFILE"}) {
        std::wstring value = query_text([name](DWORD size, wchar_t* buffer) {
            return ::GetEnvironmentVariableW(name, buffer, size);
        });
        if (!value.empty()) {
            return value;
        }
    }
    return query_text(
        [](DWORD size, wchar_t* buffer) -> DWORD { return ::GetWindowsDirectoryW(buffer, size); });
}

}  // namespace

std::string system_temp_base() {
    // TMP, else TEMP, else USERPROFILE, else the Windows directory; with a trailing backslash.
    std::wstring chosen = query_text(::GetTempPathW);
    if (chosen.empty()) {
        chosen = temp_path_from_environment();
    }
    std::string base = win32::narrow_lossy(chosen);
    if (!is_absolute(base)) {
        const std::string cwd = win32::narrow_lossy(query_text(::GetCurrentDirectoryW));
        base = join_path(cwd, base);
    }
    return base;
}

result<void> make_single_dir(const std::string& path) {
    if (!::CreateDirectoryW(win32::long_path(path).c_str(), nullptr)) {
        return last_os_error();
    }
    return {};
}

std::optional<std::uint64_t> os_random_u64() {
    try {
        std::random_device source;
        const std::uint64_t high = source();
        return (high << 32) | source();
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace vesk_test::platform
