// <windows.h> first: the other Win32 headers build on its types.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "platform/process/env_block_win32.hpp"
#include "platform/system/env.hpp"
#include "platform/system/wide_win32.hpp"
#include "platform/terminal/msys_pty.hpp"

namespace vesk_test::platform {

namespace {

bool is_separator(char c) {
    return c == '\\' || c == '/';
}

std::size_t last_separator(std::string_view path) {
    return path.find_last_of("\\/");
}

struct local_free {
    void operator()(wchar_t** memory) const { ::LocalFree(memory); }
};

// The name a pipe was created with, e.g. "\msys-1888ae32e00d56aa-pty0-to-master";
// empty for anonymous pipes and when the query fails.
std::string pipe_name(HANDLE pipe) {
    constexpr std::size_t max_chars = 1024;
    struct {
        FILE_NAME_INFO info;
        wchar_t more[max_chars];
    } buffer{};
    if (!::GetFileInformationByHandleEx(pipe, FileNameInfo, &buffer, sizeof buffer)) {
        return {};
    }
    const std::size_t chars =
        std::min<std::size_t>(buffer.info.FileNameLength / sizeof(wchar_t), max_chars);
    return win32::narrow_lossy(std::wstring_view(buffer.info.FileName, chars));
}

void set_binary(std::FILE* stream) {
    // A process without this stream has no descriptor for it (-2).
    const int fd = _fileno(stream);
    if (fd >= 0) {
        _setmode(fd, _O_BINARY);
    }
}

}  // namespace

std::optional<std::string> env_var(std::string_view name) {
    // '=' ends a name (past the first character, which opens per-drive names).
    if (name.empty() || name.find('=', 1) != std::string_view::npos ||
        name.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    const std::wstring wide_name = win32::widen(name);
    std::wstring value(256, L'\0');
    for (;;) {
        ::SetLastError(ERROR_SUCCESS);
        const DWORD length = ::GetEnvironmentVariableW(wide_name.c_str(), value.data(),
                                                       static_cast<DWORD>(value.size()));
        if (length == 0) {
            // Zero is both "unset" and "set to the empty text"; only the error tells.
            if (::GetLastError() != ERROR_SUCCESS) {
                return std::nullopt;
            }
            return std::string();
        }
        if (length < value.size()) {
            value.resize(length);
            return win32::narrow(value);
        }
        // Too small: `length` is the size needed, terminating NUL included.
        value.resize(length);
    }
}

std::vector<std::string> env_names() {
    std::vector<std::string> names;
    for (const std::wstring& entry : win32::environment_entries()) {
        const std::size_t eq = entry.find(L'=', 1);
        if (eq == std::wstring::npos || !win32::narrow(entry)) {
            continue;
        }
        names.push_back(*win32::narrow(std::wstring_view(entry).substr(0, eq)));
    }
    return names;
}

bool same_env_name(std::string_view a, std::string_view b) {
    return win32::same_name(win32::widen(a), win32::widen(b));
}

std::optional<std::vector<std::string>> process_arguments(int, char**) {
    // The C runtime's argv went through the ANSI code page; the UTF-16 command
    // line is the real one.
    int count = 0;
    const std::unique_ptr<wchar_t*, local_free> wide_args(
        ::CommandLineToArgvW(::GetCommandLineW(), &count));
    if (!wide_args) {
        return std::nullopt;
    }
    std::vector<std::string> args;
    for (int i = 0; i < count; ++i) {
        std::optional<std::string> arg = win32::narrow(wide_args.get()[i]);
        if (!arg) {
            return std::nullopt;
        }
        args.push_back(std::move(*arg));
    }
    return args;
}

std::string current_exe_path() {
    std::wstring path(MAX_PATH, L'\0');
    // Long paths go up to 32767 characters; the call truncates silently.
    while (path.size() <= 32768) {
        const DWORD length =
            ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            return {};
        }
        if (length < path.size()) {
            path.resize(length);
            return win32::narrow(path).value_or("");
        }
        path.resize(path.size() * 2);
    }
    return {};
}

std::string parent_path(std::string_view path) {
    const std::size_t separator = last_separator(path);
    if (separator == std::string_view::npos) {
        return {};
    }
    // The parent of "\x" is "\" and that of "C:\x" is "C:\", not the drive-relative "C:".
    const bool root = separator == 0 || (separator == 2 && path[1] == ':');
    return std::string(path.substr(0, root ? separator + 1 : separator));
}

std::string file_name(std::string_view path) {
    const std::size_t separator = last_separator(path);
    return std::string(separator == std::string_view::npos ? path : path.substr(separator + 1));
}

std::string join_path(std::string_view base, std::string_view name) {
    std::string out(base);
    if (!out.empty() && !is_separator(out.back())) {
        out += '\\';
    }
    out += name;
    return out;
}

std::string_view exe_suffix() {
    return ".exe";
}

unsigned logical_processors() {
    return ::GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
}

bool stdout_is_terminal() {
    const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    if (out == nullptr || out == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD mode = 0;
    if (::GetConsoleMode(out, &mode)) {
        return true;
    }
    return ::GetFileType(out) == FILE_TYPE_PIPE && is_msys_pty_pipe_name(pipe_name(out));
}

void init_process_streams() {
    // Text mode would turn every "\n" we write into "\r\n" and drop "\r" on input.
    set_binary(stdin);
    set_binary(stdout);
    set_binary(stderr);
}

}  // namespace vesk_test::platform
