/*
 * Turns signal numbers and Windows exception codes into report text. Both text functions write the
 * number first and add a name in parentheses only when the lookup gives one, so an unknown value
 * still shows its number. Signal names come from signal_name, which differs by platform; exception
 * names come from the table here, which needs no Windows header.
 */
#include "platform/system/ending_names.hpp"

#include <array>
#include <utility>

namespace vesk_test::platform {

namespace {

// The size is written by hand and must grow with each new entry: one too many does not compile.
constexpr std::array<std::pair<std::uint32_t, std::string_view>, 24> exception_codes{{
    {0x80000001u, "STATUS_GUARD_PAGE_VIOLATION"},
    {0x80000002u, "EXCEPTION_DATATYPE_MISALIGNMENT"},
    {0x80000003u, "EXCEPTION_BREAKPOINT"},
    {0x80000004u, "EXCEPTION_SINGLE_STEP"},
    {0xC0000005u, "EXCEPTION_ACCESS_VIOLATION"},
    {0xC0000006u, "EXCEPTION_IN_PAGE_ERROR"},
    {0xC0000008u, "EXCEPTION_INVALID_HANDLE"},
    {0xC000001Du, "EXCEPTION_ILLEGAL_INSTRUCTION"},
    {0xC0000025u, "EXCEPTION_NONCONTINUABLE_EXCEPTION"},
    {0xC0000026u, "EXCEPTION_INVALID_DISPOSITION"},
    {0xC000008Cu, "EXCEPTION_ARRAY_BOUNDS_EXCEEDED"},
    {0xC000008Du, "EXCEPTION_FLT_DENORMAL_OPERAND"},
    {0xC000008Eu, "EXCEPTION_FLT_DIVIDE_BY_ZERO"},
    {0xC000008Fu, "EXCEPTION_FLT_INEXACT_RESULT"},
    {0xC0000090u, "EXCEPTION_FLT_INVALID_OPERATION"},
    {0xC0000091u, "EXCEPTION_FLT_OVERFLOW"},
    {0xC0000092u, "EXCEPTION_FLT_STACK_CHECK"},
    {0xC0000093u, "EXCEPTION_FLT_UNDERFLOW"},
    {0xC0000094u, "EXCEPTION_INT_DIVIDE_BY_ZERO"},
    {0xC0000095u, "EXCEPTION_INT_OVERFLOW"},
    {0xC0000096u, "EXCEPTION_PRIV_INSTRUCTION"},
    {0xC00000FDu, "EXCEPTION_STACK_OVERFLOW"},
    {0xC0000409u, "STATUS_STACK_BUFFER_OVERRUN"},
    {0xC000013Au, "STATUS_CONTROL_C_EXIT"},
}};

std::string hex8(std::uint32_t code) {
    constexpr std::string_view digits = "0123456789ABCDEF";
    std::string text = "0x";
    // Four bits at a time from the top, so leading zeros stay: 0x80000003 gives 8 at shift 28, six
    // zeros, then 3 at shift 0.
    for (int shift = 28; shift >= 0; shift -= 4) {
        text += digits[(code >> shift) & 0xFu];
    }
    return text;
}

}  // namespace

std::string signal_text(int signal) {
    std::string text = "signal " + std::to_string(signal);
    if (const std::string_view name = signal_name(signal); !name.empty()) {
        text += " (" + std::string(name) + ")";
    }
    return text;
}

std::string_view exception_code_name(std::uint32_t code) {
    for (const auto& [known, name] : exception_codes) {
        if (known == code) {
            // The view is of a string literal, so it outlives the call.
            return name;
        }
    }
    return {};
}

std::string exception_code_text(std::uint32_t code) {
    std::string text = "exception " + hex8(code);
    if (const std::string_view name = exception_code_name(code); !name.empty()) {
        text += " (" + std::string(name) + ")";
    }
    return text;
}

}  // namespace vesk_test::platform
