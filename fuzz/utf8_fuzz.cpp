// Feeds arbitrary bytes to the UTF-8 decoder and the UTF-8/UTF-16 conversions,
// and checks them against a reference decoder written from the table of
// well-formed byte sequences, one lead-byte range per row.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.hpp"
#include "platform/system/text.hpp"

namespace {

using fuzz::require;

// One row of the table: lead bytes, then the allowed range of each
// continuation byte in turn.
struct sequence_row {
    unsigned char lead_low, lead_high;
    std::size_t length;
    // Only the second byte's range depends on the lead; later bytes take 0x80 to 0xBF, and
    // one-byte rows leave these at 0, unread.
    unsigned char second_low, second_high;
};

// The lead ranges don't overlap, so at most one row matches. Leads 0x80 to 0xC1 and 0xF5 to 0xFF
// have no row, and the narrowed second ranges keep out overlong forms, surrogates and values above
// U+10FFFF.
constexpr sequence_row rows[] = {
    {0x00, 0x7F, 1, 0, 0},       {0xC2, 0xDF, 2, 0x80, 0xBF}, {0xE0, 0xE0, 3, 0xA0, 0xBF},
    {0xE1, 0xEC, 3, 0x80, 0xBF}, {0xED, 0xED, 3, 0x80, 0x9F}, {0xEE, 0xEF, 3, 0x80, 0xBF},
    {0xF0, 0xF0, 4, 0x90, 0xBF}, {0xF1, 0xF3, 4, 0x80, 0xBF}, {0xF4, 0xF4, 4, 0x80, 0x8F},
};

// Replaces each maximal invalid subpart with U+FFFD: the longest start of a
// well-formed sequence, or a single byte when nothing well-formed starts there.
std::string reference_decode(std::string_view bytes) {
    std::string out;
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[pos]);
        const sequence_row* row = nullptr;
        for (const sequence_row& candidate : rows) {
            if (lead >= candidate.lead_low && lead <= candidate.lead_high) {
                row = &candidate;
            }
        }
        // Counts the lead itself, so pos moves on even when no row matches.
        std::size_t matched = 1;
        while (row != nullptr && matched < row->length && pos + matched < bytes.size()) {
            const auto next = static_cast<unsigned char>(bytes[pos + matched]);
            const unsigned char low = matched == 1 ? row->second_low : 0x80;
            const unsigned char high = matched == 1 ? row->second_high : 0xBF;
            if (next < low || next > high) {
                break;
            }
            ++matched;
        }
        // A sequence cut short by the end of input also falls to the replacement branch.
        if (row != nullptr && matched == row->length) {
            out.append(bytes.substr(pos, matched));
        } else {
            out += "\xEF\xBF\xBD";
        }
        // The byte that broke a sequence is not consumed and is tried as a lead next. E2 82 41
        // gives one U+FFFD, then 'A'; E0 80 gives two, since 80 is below A0 and then has no row of
        // its own.
        pos += matched;
    }
    return out;
}

bool has_unpaired_surrogate(std::u16string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool high = text[i] >= 0xD800 && text[i] <= 0xDBFF;
        const bool low = text[i] >= 0xDC00 && text[i] <= 0xDFFF;
        // The low half of a proper pair is skipped below, so a low unit seen here has no high one
        // before it.
        if (low) {
            return true;
        }
        if (high) {
            // The size test comes first, which keeps text[i + 1] in range.
            if (i + 1 == text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) {
                return true;
            }
            ++i;
        }
    }
    return false;
}

void check_utf8_side(std::string_view bytes) {
    const std::string decoded = vesk_test::platform::decode_lossy(bytes);
    require(decoded == reference_decode(bytes), "decode_lossy differs from the reference decoder");
    require(vesk_test::platform::is_valid_utf8(decoded), "decode_lossy produced invalid UTF-8");
    require(vesk_test::platform::is_valid_utf8(bytes) == (decoded == bytes),
            "is_valid_utf8 disagrees with whether decoding changes the bytes");
    // The raw bytes go in, not the decoded text, so utf8_to_utf16 has to replace invalid sequences
    // just as decode_lossy does.
    const auto round_trip =
        vesk_test::platform::utf16_to_utf8(vesk_test::platform::utf8_to_utf16(bytes));
    require(round_trip.has_value(), "utf8_to_utf16 produced an unpaired surrogate");
    require(*round_trip == decoded, "UTF-8 through UTF-16 and back is not the decoded text");
}

void check_utf16_side(std::string_view bytes) {
    std::u16string wide;
    // Writing the bound as i + 1 drops an odd last byte and avoids wrapping below zero on empty
    // input.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        // Low byte first: 3D D8 becomes 0xD83D.
        wide += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                      static_cast<unsigned char>(bytes[i + 1]) << 8);
    }
    const auto narrow = vesk_test::platform::utf16_to_utf8(wide);
    // Exactly one of the two must hold: a result, or an unpaired surrogate.
    require(narrow.has_value() != has_unpaired_surrogate(wide),
            "utf16_to_utf8 misjudged an unpaired surrogate");
    if (narrow) {
        require(vesk_test::platform::is_valid_utf8(*narrow),
                "utf16_to_utf8 produced invalid UTF-8");
        require(vesk_test::platform::utf8_to_utf16(*narrow) == wide,
                "UTF-16 through UTF-8 and back differs");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    check_utf8_side(bytes);
    check_utf16_side(bytes);
    return 0;
}
