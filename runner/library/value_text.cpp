// The non-template pieces of value rendering.
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <sstream>
#include <string>
#include <string_view>

#include "platform/system/text.hpp"
#include "runner/library/value_text.hpp"

namespace vesk_test::detail {

namespace {

// Renders values as text by appending to a text_out, a growing buffer that owns its memory. The
// two quoting functions build a local string first, escaping through append_escape and
// append_hex_escape, then append it in one piece. Numbers go through std::to_chars in
// show_shortest, except 128-bit integers, which are divided down by hand. The functions share no
// changing state besides the buffer they are given, so the order of calls is the order of the
// text.
constexpr char hex_digits[] = "0123456789abcdef";

// Takes an unsigned byte because a negative char would index before the table; 0x1B becomes
// `\x1b`.
void append_hex_escape(std::string& out, unsigned char byte) {
    out += "\\x";
    out += hex_digits[byte >> 4];
    out += hex_digits[byte & 0xF];
}

// C escapes for the quote, the backslash and the common control bytes;
// `\xHH` for other control bytes.
bool append_escape(std::string& out, char c, char quote) {
    // A false result means `out` is untouched and the caller must add `c` itself.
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
    // Only the enclosing quote is escaped, so `"` stays bare inside a quoted char and `'` inside a
    // quoted text.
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
    // `text` must not be empty. Leads below 0xC2 are ASCII, continuation bytes or overlong forms;
    // leads from 0xF5 would encode beyond U+10FFFF.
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

// The buffer comes from realloc, so it must go back through free, which accepts the null of a text
// never written to.
text_out::~text_out() {
    std::free(data_);
}

// `data` must not point into this text's own buffer, since growing may move it.
void text_out::append(const char* data, std::size_t size) {
    if (size == 0) {
        return;
    }
    if (size_ + size > capacity_) {
        // Doubles from at least 64: with 60 of 64 bytes used, adding 100 needs 160, so 128 is
        // passed over for 256.
        std::size_t grown = capacity_ < 64 ? 64 : capacity_ * 2;
        while (grown < size_ + size) {
            grown *= 2;
        }
        void* moved = std::realloc(data_, grown);
        // A failed realloc leaves the old block valid and data_ still owns it, so the text
        // survives the exception unchanged.
        if (moved == nullptr) {
            throw std::bad_alloc();
        }
        data_ = static_cast<char*>(moved);
        capacity_ = grown;
    }
    std::memcpy(data_ + size_, data, size);
    size_ += size;
}

void text_out::append(const char* c_string) {
    append(c_string, std::strlen(c_string));
}

void show_quoted_text(text_out& shown, const char* data, std::size_t size) {
    std::string out = "\"";
    std::string_view text(data, size);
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
        // Dropping just one byte lets decoding resume at the next: E2 82 41 shows as `\xe2\x82A`.
        if (length == 0) {
            append_hex_escape(out, byte);
            text.remove_prefix(1);
        } else {
            out += text.substr(0, length);
            text.remove_prefix(length);
        }
    }
    out += '"';
    shown.append(out.data(), out.size());
}

void show_quoted_char(text_out& shown, char c) {
    std::string out = "'";
    // A lone byte from 0x80 up is never a whole UTF-8 sequence, so it is shown in hex.
    if (static_cast<unsigned char>(c) >= 0x80) {
        append_hex_escape(out, static_cast<unsigned char>(c));
    } else if (!append_escape(out, c, '\'')) {
        out += c;
    }
    out += '\'';
    shown.append(out.data(), out.size());
}

namespace {

template <class V>
void show_shortest(text_out& out, V value) {
    char buffer[64];
    // Without a precision argument, to_chars gives the shortest floating-point text that reads
    // back exactly; it writes no terminating NUL, hence the length from end.ptr.
    const std::to_chars_result end = std::to_chars(std::begin(buffer), std::end(buffer), value);
    out.append(buffer, static_cast<std::size_t>(end.ptr - buffer));
}

}  // namespace

void show_signed(text_out& out, long long value) {
    show_shortest(out, value);
}

void show_unsigned(text_out& out, unsigned long long value) {
    show_shortest(out, value);
}

void show_float(text_out& out, float value) {
    show_shortest(out, value);
}

void show_float(text_out& out, double value) {
    show_shortest(out, value);
}

void show_float(text_out& out, long double value) {
    show_shortest(out, value);
}

void show_wide_integer(text_out& out, bool negative, unsigned long long high,
                       unsigned long long low) {
    // Decimal digits of the 128-bit magnitude high:low, by long division by 10.
    std::string digits;
    // The body runs before the test so that zero still yields one digit.
    do {
        const unsigned long long high_rest = high % 10;
        high /= 10;
        // (high_rest * 2^64 + low) / 10, in two 32-bit halves of `low`.
        const unsigned long long upper = (high_rest << 32) | (low >> 32);
        const unsigned long long upper_quotient = upper / 10;
        const unsigned long long lower = ((upper % 10) << 32) | (low & 0xFFFFFFFFULL);
        // For 2^64, high_rest is 1 and upper 4294967296, leaving remainder 6; lower is then 6 *
        // 2^32, which gives the last digit 6 and low = 1844674407370955161.
        low = (upper_quotient << 32) | (lower / 10);
        digits.insert(digits.begin(), static_cast<char>('0' + lower % 10));
    } while (high != 0 || low != 0);
    if (negative) {
        out.append('-');
    }
    out.append(digits.data(), digits.size());
}

void show_pointer(text_out& out, const void* pointer) {
    char buffer[32];
    const int length = std::snprintf(buffer, sizeof buffer, "%p", pointer);
    out.append(buffer, length > 0 ? static_cast<std::size_t>(length) : 0);
}

void show_object_size(text_out& out, std::size_t size) {
    const std::string text = "{" + std::to_string(size) + "-byte object}";
    out.append(text.data(), text.size());
}

// `count` must be at least `shown`, as the subtraction is unsigned; 32 of 40 gives `, ... 8 more
// (40 in all)`.
void show_cut(text_out& out, std::size_t shown, std::size_t count) {
    const std::string text =
        ", ... " + std::to_string(count - shown) + " more (" + std::to_string(count) + " in all)";
    out.append(text.data(), text.size());
}

// `value` must point to the type that `write` casts it back to, since the pointer carries no type.
void show_streamed(text_out& out, void (*write)(std::ostream&, const void*), const void* value) {
    std::ostringstream stream;
    write(stream, value);
    const std::string text = std::move(stream).str();
    out.append(text.data(), text.size());
}

}  // namespace vesk_test::detail
