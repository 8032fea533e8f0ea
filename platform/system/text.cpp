/*
 * Checks and converts text between UTF-8 and UTF-16. The three functions that read UTF-8 step
 * through it with one shared decoder, which reports a sequence's length and code point, or how
 * many bytes to skip when it is invalid. They differ in their answer to bad input: two put in
 * U+FFFD and go on, one stops with false. The way back from UTF-16 is strict and gives up at the
 * first unpaired surrogate.
 */
#include "platform/system/text.hpp"

#include <cstdint>

namespace vesk_test::platform {

namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence at `pos`, or 0 when it is invalid; on an
// invalid sequence `consumed` is the length of its maximal invalid subpart.
std::size_t valid_sequence_length(std::string_view s, std::size_t pos, std::size_t& consumed,
                                  char32_t& code) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = byte(pos);
    // At least the lead byte is consumed, so callers that skip invalid input always advance.
    consumed = 1;
    if (lead < 0x80) {
        code = lead;
        return 1;
    }
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // C0 and C1 could only start overlong forms, and leads above F4 only codes past U+10FFFF, so
    // both end in the invalid branch.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // Only the second byte has a narrower range: after E0 and F0 it rules out overlong forms,
        // after ED the surrogates, after F4 codes past U+10FFFF.
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // Keeps the lead's payload bits: for length 3 the mask is 0xFF >> 4 = 0x0F.
    code = lead & (0xFF >> (length + 1));
    for (std::size_t i = 1; i < length; ++i) {
        if (pos + i >= s.size()) {
            return 0;
        }
        const unsigned char next = byte(pos + i);
        const unsigned char lo = i == 1 ? low : 0x80;
        const unsigned char hi = i == 1 ? high : 0xBF;
        if (next < lo || next > hi) {
            return 0;
        }
        code = (code << 6) | (next & 0x3F);
        // Grows only over accepted bytes: E2 82 41 stops with 2 consumed, so one replacement is
        // written and 41 is read again as "A".
        consumed = i + 1;
    }
    return length;
}

}  // namespace

std::string decode_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        std::size_t consumed = 0;
        char32_t code = 0;
        const std::size_t length = valid_sequence_length(bytes, pos, consumed, code);
        if (length == 0) {
            out += replacement;
            pos += consumed;
        } else {
            out.append(bytes.substr(pos, length));
            pos += length;
        }
    }
    return out;
}

bool is_valid_utf8(std::string_view bytes) {
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        std::size_t consumed = 0;
        char32_t code = 0;
        const std::size_t length = valid_sequence_length(bytes, pos, consumed, code);
        if (length == 0) {
            return false;
        }
        pos += length;
    }
    return true;
}

std::u16string utf8_to_utf16(std::string_view text) {
    std::u16string out;
    // Enough for any input: no sequence gives more UTF-16 units than it has bytes.
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t consumed = 0;
        char32_t code = 0;
        const std::size_t length = valid_sequence_length(text, pos, consumed, code);
        if (length == 0) {
            code = 0xFFFD;
            pos += consumed;
        } else {
            pos += length;
        }
        if (code >= 0x10000) {
            // U+1F600 leaves 0xF600: the upper ten bits give D83D, the lower ten DE00.
            code -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (code >> 10));
            out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
        } else {
            out += static_cast<char16_t>(code);
        }
    }
    return out;
}

std::optional<std::string> utf16_to_utf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t code = text[i];
        if (code >= 0xD800 && code <= 0xDBFF) {
            if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) {
                return std::nullopt;
            }
            code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            // The low half is used up here, so one met at the top of the loop has no partner.
            ++i;
        } else if (code >= 0xDC00 && code <= 0xDFFF) {
            return std::nullopt;
        }
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            // U+20AC becomes E2 82 AC: 4, 6 and 6 bits behind their markers.
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return out;
}

}  // namespace vesk_test::platform
