// Lenient and strict UTF-8, UTF-16 conversion.
#include <gtest/gtest.h>

#include "platform/system/text.hpp"

namespace {

// Runs tables of byte strings through lenient decoding, where each invalid sequence becomes
// U+FFFD, spelled here in UTF-8, and checks strict validation on the same inputs. A second test
// converts text to UTF-16 and back and feeds in unpaired surrogates.
const std::string fffd = "\xEF\xBF\xBD";

struct lossy_case {
    std::string input;
    std::string expected;
};

TEST(DecodeLossy, ReplacesEachInvalidSequence) {
    const std::vector<lossy_case> cases = {
        {"plain", "plain"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"\xFF", fffd},
        {"a\xFF" "b", "a" + fffd + "b"},
        // A truncated three-byte sequence is one maximal subpart: one U+FFFD.
        {"\xE2\x82", fffd},
        {"\xE2\x82" "A", fffd + "A"},
        // Overlong encodings and surrogates are invalid byte by byte.
        {"\xC0\xAF", fffd + fffd},
        {"\xED\xA0\x80", fffd + fffd + fffd},
        {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"\x80\x80", fffd + fffd},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vesk_test::platform::decode_lossy(c.input), c.expected) << c.input;
        // Lenient decoding alters only invalid input, so an unchanged result must go with a valid
        // verdict.
        EXPECT_EQ(vesk_test::platform::is_valid_utf8(c.input), c.input == c.expected) << c.input;
    }
}

TEST(Utf16, RoundTripsAndRejectsLoneSurrogates) {
    // One character each of one, two, three and four UTF-8 bytes; the last needs a surrogate pair
    // in UTF-16.
    const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
    const std::u16string wide = vesk_test::platform::utf8_to_utf16(text);
    EXPECT_EQ(wide, u"a\u00e9\u20ac\U0001F600");
    EXPECT_EQ(vesk_test::platform::utf16_to_utf8(wide), text);
    EXPECT_EQ(vesk_test::platform::utf16_to_utf8(std::u16string(1, char16_t(0xD800))),
              std::nullopt);
    EXPECT_EQ(vesk_test::platform::utf16_to_utf8(u"x" + std::u16string(1, char16_t(0xDC00))),
              std::nullopt);
}

}  // namespace
