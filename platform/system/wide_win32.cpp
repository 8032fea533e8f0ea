/*
 * Moves text between UTF-8 and the UTF-16 of Win32 calls. The transcoding itself is left to
 * utf8_to_utf16 and utf16_to_utf8; what is added here is the treatment of unpaired surrogates. Two
 * of the narrowing functions share one loop that cuts the text around each such unit and differ
 * only in the bytes they put in the gap. from_wtf8 makes the same kind of cut in the other
 * direction.
 */
#include "platform/system/wide_win32.hpp"

#include "platform/system/text.hpp"

namespace vesk_test::platform::win32 {

namespace {

// wchar_t is UTF-16 on Windows; these only change the element type.
std::u16string_view as_u16(std::wstring_view wide) {
    static_assert(sizeof(wchar_t) == sizeof(char16_t));
    // The view borrows the caller's characters and must not outlive them.
    return {reinterpret_cast<const char16_t*>(wide.data()), wide.size()};
}

std::wstring as_wide(std::u16string_view text) {
    return std::wstring(text.begin(), text.end());
}

bool is_high_surrogate(char32_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool is_low_surrogate(char32_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Where the unit at `i` starts an unpaired surrogate.
bool lone_surrogate_at(std::u16string_view text, std::size_t i) {
    if (is_high_surrogate(text[i])) {
        return i + 1 >= text.size() || !is_low_surrogate(text[i + 1]);
    }
    return is_low_surrogate(text[i]) && (i == 0 || !is_high_surrogate(text[i - 1]));
}

// UTF-8 of `wide` where `handle_lone` appends the bytes that stand for each
// unpaired surrogate.
template <class on_lone>
std::string narrow_with(std::wstring_view wide, on_lone handle_lone) {
    const std::u16string_view text = as_u16(wide);
    std::string out;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (lone_surrogate_at(text, i)) {
            // Dereferencing relies on the piece holding no unpaired surrogate. That is so because
            // a cut is made at each one, and a valid pair is never split, as neither of its halves
            // counts as lone.
            out += *utf16_to_utf8(text.substr(start, i - start));
            handle_lone(out, text[i]);
            start = i + 1;
        }
    }
    out += *utf16_to_utf8(text.substr(start));
    return out;
}

// Whether `bytes` holds the three-byte encoding of a surrogate at `i`.
bool encoded_surrogate_at(std::string_view bytes, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    // Surrogates run from ED A0 80 (U+D800) to ED BF BF (U+DFFF). A second byte below A0 belongs
    // to ordinary characters up to U+D7FF, which must go through widen.
    return i + 2 < bytes.size() && byte(i) == 0xED && byte(i + 1) >= 0xA0 && byte(i + 1) <= 0xBF &&
           byte(i + 2) >= 0x80 && byte(i + 2) <= 0xBF;
}

}  // namespace

std::wstring widen(std::string_view utf8) {
    return as_wide(utf8_to_utf16(utf8));
}

std::optional<std::string> narrow(std::wstring_view wide) {
    return utf16_to_utf8(as_u16(wide));
}

std::string narrow_lossy(std::wstring_view wide) {
    return narrow_with(wide, [](std::string& out, char16_t) { out += "\xEF\xBF\xBD"; });
}

std::string to_wtf8(std::wstring_view wide) {
    return narrow_with(wide, [](std::string& out, char16_t unit) {
        // The usual three-byte pattern applied to a single unit: 0xD83D becomes ED A0 BD.
        out += static_cast<char>(0xE0 | (unit >> 12));
        out += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (unit & 0x3F));
    });
}

std::wstring from_wtf8(std::string_view bytes) {
    std::wstring out;
    std::size_t start = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (encoded_surrogate_at(bytes, i)) {
            out += widen(bytes.substr(start, i - start));
            const auto b1 = static_cast<unsigned char>(bytes[i + 1]);
            const auto b2 = static_cast<unsigned char>(bytes[i + 2]);
            // The lead byte ED stands for the fixed top bits 0xD000, so ED A0 BD gives 0xD000 |
            // 0x800 | 0x3D = 0xD83D.
            out += static_cast<wchar_t>(0xD000 | ((b1 & 0x3F) << 6) | (b2 & 0x3F));
            // With the loop's own increment this passes all three bytes.
            i += 2;
            start = i + 1;
        }
    }
    out += widen(bytes.substr(start));
    return out;
}

}  // namespace vesk_test::platform::win32
