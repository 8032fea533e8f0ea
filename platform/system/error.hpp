// Errors of operating-system and file-system calls, as plain values.
#pragma once

#include <optional>
#include <string>

namespace vesk_test::platform {

// What went wrong, independent of the operating system's own error numbers.
enum class error_kind {
    not_found,
    permission_denied,
    already_exists,
    address_in_use,
    would_block,
    broken_pipe,
    invalid_input,
    interrupted,
    unsupported,
    // Memory ran out: an allocation of our own failed.
    out_of_memory,
    // A child process ran past the time limit of its command and was ended.
    timed_out,
    other,
};

// One failed platform call: its kind, the OS error code when there is one, a
// human-readable message and, optionally, the path the call worked on.
struct error {
    error_kind kind = error_kind::other;
    std::optional<int> os_code;
    std::string message;
    std::optional<std::string> path;
};

// "NotFound", "PermissionDenied", ...
const char* kind_name(error_kind kind);

// `<Kind>: <message> (os error <code>)`, the parenthesis only with an OS code;
// with a path: that, " at path " and the path quoted with `\` and `"` escaped.
std::string debug_rendering(const error& e);

// The same error with `path` attached.
error with_path(error e, std::string path);

// An error from an OS error number (errno on POSIX, GetLastError() on Windows).
error os_error(int code);

// An error from a C library errno value (the same numbers on every OS).
error errno_error(int code);

// An error from the current errno / GetLastError().
error last_os_error();

// An error of kind out_of_memory without an OS code.
error out_of_memory_error(std::string message);

}  // namespace vesk_test::platform
