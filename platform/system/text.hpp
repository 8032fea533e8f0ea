// Text helpers: lenient and strict UTF-8, and UTF-8 <-> UTF-16 conversion.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vesk_test::platform {

// Decodes bytes as UTF-8, replacing each invalid sequence (a maximal invalid
// subpart) with U+FFFD; valid sequences are copied unchanged.
std::string decode_lossy(std::string_view bytes);

// True when the bytes are well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

// UTF-16 from UTF-8; invalid sequences become U+FFFD.
std::u16string utf8_to_utf16(std::string_view text);

// UTF-8 from UTF-16; nullopt when the input holds an unpaired surrogate.
std::optional<std::string> utf16_to_utf8(std::u16string_view text);

}  // namespace vesk_test::platform
