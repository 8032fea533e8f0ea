/*
 * Turns Win32 error codes into error values. os_error joins the portable kind from kind_of with
 * the system's text from system_message and keeps the code beside them. last_os_error passes it
 * the calling thread's last error, so call that before any other API call that may overwrite the
 * value.
 */
#include <windows.h>

#include <cwctype>
#include <iterator>

#include "platform/system/error.hpp"
#include "platform/system/wide_win32.hpp"

namespace vesk_test::platform {

namespace {

// Winsock's "address already in use" and "would block", which <windows.h>
// alone does not name.
constexpr DWORD wsa_address_in_use = 10048;
constexpr DWORD wsa_would_block = 10035;

// Several codes share one kind: a sharing violation counts as permission_denied just as a refused
// access does. Only the code stored by os_error keeps them apart.
error_kind kind_of(DWORD code) {
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
        case ERROR_MOD_NOT_FOUND:
            return error_kind::not_found;
        case ERROR_ACCESS_DENIED:
        case ERROR_PRIVILEGE_NOT_HELD:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return error_kind::permission_denied;
        case ERROR_ALREADY_EXISTS:
        case ERROR_FILE_EXISTS:
            return error_kind::already_exists;
        case wsa_address_in_use:
            return error_kind::address_in_use;
        case wsa_would_block:
            return error_kind::would_block;
        case ERROR_BROKEN_PIPE:
        case ERROR_NO_DATA:
            return error_kind::broken_pipe;
        case ERROR_INVALID_PARAMETER:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_DIRECTORY:
        case ERROR_FILENAME_EXCED_RANGE:
            return error_kind::invalid_input;
        case ERROR_OPERATION_ABORTED:
            return error_kind::interrupted;
        case ERROR_CALL_NOT_IMPLEMENTED:
        case ERROR_NOT_SUPPORTED:
            return error_kind::unsupported;
        default:
            return error_kind::other;
    }
}

// The system's text for the code, without the trailing line break and blanks
// that FormatMessageW adds.
std::string system_message(DWORD code) {
    wchar_t buffer[2048];
    // No arguments are passed, so placeholders such as %1 must be left as they are, which
    // FORMAT_MESSAGE_IGNORE_INSERTS does.
    const DWORD length =
        ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                         0, buffer, static_cast<DWORD>(std::size(buffer)), nullptr);
    // Zero means failure, for example a code without a system text; code 123456789 would then give
    // "Unknown error 123456789".
    if (length == 0) {
        return "Unknown error " + std::to_string(code);
    }
    std::wstring_view text(buffer, length);
    while (!text.empty() && std::iswspace(text.back())) {
        text.remove_suffix(1);
    }
    return win32::narrow_lossy(text);
}

}  // namespace

error os_error(int code) {
    // The cast restores codes above INT_MAX, which last_os_error hands over as negative numbers.
    const auto win32_code = static_cast<DWORD>(code);
    return error{kind_of(win32_code), code, system_message(win32_code), std::nullopt};
}

error last_os_error() {
    return os_error(static_cast<int>(::GetLastError()));
}

}  // namespace vesk_test::platform
