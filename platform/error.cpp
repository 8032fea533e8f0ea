/*
 * Turns error values into text and ties them to a path. The rendering starts from the kind's name
 * and adds the optional parts only when they are set; attaching a path replaces any path the error
 * already had.
 */
#include "platform/error.hpp"

namespace platform {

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
        case error_kind::other: break;
    }
    // Reached by the kind "other" and by a value outside the enumeration.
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
        // Quotes and backslashes inside the path are escaped, so the closing quote stays
        // unambiguous: C:\a is shown as C:\\a.
        for (char c : *e.path) {
            if (c == '\\' || c == '"') {
                out += '\\';
            }
            out += c;
        }
        out += '"';
    }
    return out;
}

error with_path(error e, std::string path) {
    e.path = std::move(path);
    return e;
}

}  // namespace platform
