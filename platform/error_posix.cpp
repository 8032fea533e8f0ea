#include <cerrno>
#include <cstring>

#include "platform/error.hpp"

namespace platform {

namespace {

error_kind kind_of(int code) {
    switch (code) {
        case ENOENT: return error_kind::not_found;
        case EACCES:
        case EPERM: return error_kind::permission_denied;
        case EEXIST: return error_kind::already_exists;
        case EADDRINUSE: return error_kind::address_in_use;
        case EAGAIN: return error_kind::would_block;
        case EPIPE: return error_kind::broken_pipe;
        case EINVAL: return error_kind::invalid_input;
        case EINTR: return error_kind::interrupted;
        case ENOSYS: return error_kind::unsupported;
        default: return error_kind::other;
    }
}

}  // namespace

error os_error(int code) {
    char buffer[256] = {};
    // GNU strerror_r returns the message, which may or may not live in `buffer`.
    const char* text = strerror_r(code, buffer, sizeof buffer);
    return error{kind_of(code), code, text, std::nullopt};
}

error last_os_error() { return os_error(errno); }

}  // namespace platform
