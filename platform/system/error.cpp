/*
 * Builds error values from C library error numbers and renders them as one line of text.
 * errno_error turns a number into a portable kind plus the library's message, with_path can then
 * attach a path, and debug_rendering joins the parts, with kind_name giving the leading word.
 * Nothing here reads the current errno: the caller passes the number in.
 */
#include "platform/system/error.hpp"

#include <cerrno>
#include <system_error>

namespace vesk_test::platform {

const char* kind_name(error_kind kind) {
    switch (kind) {
        case error_kind::not_found: return "NotFound";
        case error_kind::permission_denied: return "PermissionDenied";
        case error_kind::already_exists: return "AlreadyExists";
        case error_kind::address_in_use: return "AddrInUse";
        case error_kind::would_block: return "WouldBlock";
        case error_kind::broken_pipe: return "BrokenPipe";
        case error_kind::invalid_input: return "InvalidInput";
        case error_kind::interrupted: return "Interrupted";
        case error_kind::unsupported: return "Unsupported";
        case error_kind::out_of_memory: return "OutOfMemory";
        case error_kind::timed_out: return "TimedOut";
        case error_kind::other: break;
    }
    // Reached for `other` and for a value outside the enumerators. With no default label above, a
    // compiler that checks switches can point out a kind added without a name.
    return "Other";
}

std::string debug_rendering(const error& e) {
    std::string out = kind_name(e.kind);
    out += ": ";
    out += e.message;
    if (e.os_code) {
        out += " (os error " + std::to_string(*e.os_code) + ")";
    }
    if (e.path) {
        out += " at path \"";
        for (char c : *e.path) {
            // Escaped so that a quote inside the path can't pass for the closing one: `C:\a` comes
            // out as `"C:\\a"`.
            if (c == '\\' || c == '"') {
                out += '\\';
            }
            out += c;
        }
        out += '"';
    }
    return out;
}

error errno_error(int code) {
    error_kind kind = error_kind::other;
    switch (code) {
        case ENOENT: kind = error_kind::not_found; break;
        case EACCES:
        case EPERM: kind = error_kind::permission_denied; break;
        case EEXIST: kind = error_kind::already_exists; break;
        case EADDRINUSE: kind = error_kind::address_in_use; break;
        case EAGAIN: kind = error_kind::would_block; break;
        case EPIPE: kind = error_kind::broken_pipe; break;
        case EINVAL: kind = error_kind::invalid_input; break;
        case EINTR: kind = error_kind::interrupted; break;
        case ENOSYS: kind = error_kind::unsupported; break;
        default: break;
    }
    // The number is kept even when the kind is only `other`, so an unmapped code can still be told
    // from the rest.
    return error{kind, code, std::generic_category().message(code), std::nullopt};
}

error out_of_memory_error(std::string message) {
    return error{error_kind::out_of_memory, std::nullopt, std::move(message), std::nullopt};
}

error with_path(error e, std::string path) {
    e.path = std::move(path);
    return e;
}

}  // namespace vesk_test::platform
