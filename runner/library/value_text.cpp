// The non-template pieces of value rendering.
#include <charconv>
#include <cstdio>
#include <iterator>

#include "platform/system/text.hpp"
#include "runner/library/value_text.hpp"

namespace vesk_test::detail {

namespace {

constexpr char hex_digits[] = "0123456789abcdef";

void append_hex_escape(std::string& out, unsigned char byte) {
    out += "\\x";
    out += hex_digits[byte >> 4];
    out += hex_digits[byte & 0xF];
}

// C escapes for the quote, the backslash and the common control bytes;
// `\xHH` for other control bytes.
bool append_escape(std::string& out, char c, char quote) {
    switch (c) {
        case '\n':
            out += "\\n";
            return true;
        case '\t':
            out += "\\t";
            return true;
        case '\r':
            out += "\\r";
            return true;
        case '\\':
            out += "\\\\";
            return true;
        default:
            break;
    }
    if (c == quote) {
        out += '\\';
        out += c;
        return true;
    }
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
        append_hex_escape(out, byte);
        return true;
    }
    return false;
}

// Length of the well-formed UTF-8 sequence at the start of `text`, 0 when
// there is none.
std::size_t utf8_sequence_length(std::string_view text) {
    const auto lead = static_cast<unsigned char>(text[0]);
    const std::size_t length = lead < 0xC2   ? 0
                               : lead < 0xE0 ? 2
                               : lead < 0xF0 ? 3
                               : lead < 0xF5 ? 4
                                             : 0;
    if (length == 0 || text.size() < length) {
        return 0;
    }
    return platform::is_valid_utf8(text.substr(0, length)) ? length : 0;
}

}  // namespace

std::string quoted_text(std::string_view text) {
    std::string out = "\"";
    while (!text.empty()) {
        const auto byte = static_cast<unsigned char>(text[0]);
        if (byte < 0x80) {
            if (!append_escape(out, text[0], '"')) {
                out += text[0];
            }
            text.remove_prefix(1);
            continue;
        }
        // Well-formed UTF-8 shows as it is; any other byte as `\xHH`.
        const std::size_t length = utf8_sequence_length(text);
        if (length == 0) {
            append_hex_escape(out, byte);
            text.remove_prefix(1);
        } else {
            out += text.substr(0, length);
            text.remove_prefix(length);
        }
    }
    return out + "\"";
}

std::string quoted_char(char c) {
    std::string out = "'";
    if (static_cast<unsigned char>(c) >= 0x80) {
        append_hex_escape(out, static_cast<unsigned char>(c));
    } else if (!append_escape(out, c, '\'')) {
        out += c;
    }
    return out + "'";
}

namespace {

template <class F>
std::string shortest_text(F value) {
    char buffer[64];
    const std::to_chars_result end = std::to_chars(std::begin(buffer), std::end(buffer), value);
    return std::string(buffer, end.ptr);
}

}  // namespace

std::string float_text(float value) {
    return shortest_text(value);
}

std::string float_text(double value) {
    return shortest_text(value);
}

std::string float_text(long double value) {
    return shortest_text(value);
}

std::string wide_integer_text(bool negative, unsigned long long high, unsigned long long low) {
    // Decimal digits of the 128-bit magnitude high:low, by long division by 10.
    std::string digits;
    do {
        const unsigned long long high_rest = high % 10;
        high /= 10;
        // (high_rest * 2^64 + low) / 10, in two 32-bit halves of `low`.
        const unsigned long long upper = (high_rest << 32) | (low >> 32);
        const unsigned long long upper_quotient = upper / 10;
        const unsigned long long lower = ((upper % 10) << 32) | (low & 0xFFFFFFFFULL);
        low = (upper_quotient << 32) | (lower / 10);
        digits.insert(digits.begin(), static_cast<char>('0' + lower % 10));
    } while (high != 0 || low != 0);
    return negative ? "-" + digits : digits;
}

std::string pointer_text(const void* pointer) {
    char buffer[32];
    const int length = std::snprintf(buffer, sizeof buffer, "%p", pointer);
    return std::string(buffer, length > 0 ? static_cast<std::size_t>(length) : 0);
}

std::string object_size_text(std::size_t size) {
    return "{" + std::to_string(size) + "-byte object}";
}

}  // namespace vesk_test::detail
