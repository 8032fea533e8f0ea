/*
 * Turns raw bytes and case names into pieces that a JSON string or an XML document can hold. The
 * JSON escaper works on the bytes alone, while the XML forms first pass through xml_safe and only
 * then gain references or section markers, so that the added markup is not itself cleaned or
 * escaped. Names are only split here, so a caller that puts them in XML still has to escape them.
 * The functions share no mutable state and return new strings.
 */
#include "runner/reports/machine_text.hpp"

#include <algorithm>

#include "platform/system/text.hpp"

namespace vesk_test::runner {

namespace {

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

std::string_view trimmed(std::string_view text) {
    constexpr std::string_view blanks = " \t\n\v\f\r";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) {
        return {};
    }
    // A non-blank character exists at this point, so the search succeeds and the length is at
    // least one.
    const auto last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

// Replaces every occurrence of `from`, scanning left to right; replaced text
// is never scanned again.
std::string replaced(std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (true) {
        const auto found = text.find(from, pos);
        if (found == std::string_view::npos) {
            out.append(text.substr(pos));
            return out;
        }
        out.append(text.substr(pos, found - pos));
        out.append(to);
        // Resuming behind the match keeps inserted text out of the search. `from` must not be
        // empty: an empty pattern would match at the same position forever.
        pos = found + from.size();
    }
}

}  // namespace

std::string json_escaped(std::string_view bytes) {
    static constexpr char hex_digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() + 2);
    for (const char c : bytes) {
        // Unsigned, because a signed char of 0x80 or above would be negative and pass the `< 0x20`
        // test below.
        const auto byte = static_cast<unsigned char>(c);
        switch (byte) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case 0x08:
                out += "\\b";
                break;
            case 0x09:
                out += "\\t";
                break;
            case 0x0A:
                out += "\\n";
                break;
            case 0x0C:
                out += "\\f";
                break;
            case 0x0D:
                out += "\\r";
                break;
            default:
                if (byte < 0x20 || byte == 0x7F) {
                    out += "\\u00";
                    out += hex_digits[byte >> 4];
                    out += hex_digits[byte & 0x0F];
                } else {
                    out += c;
                }
        }
    }
    return out;
}

junit_names junit_names_of(case_kind kind, std::string_view name) {
    switch (kind) {
        case case_kind::integration:
            return {"integration", std::string(name)};
        case case_kind::unknown:
            return {"unknown", std::string(name)};
        case case_kind::doc_example: {
            // Split at the first separator; a name without one keeps the
            // top-level class word.
            const auto separator = name.find(" - ");
            if (separator == std::string_view::npos) {
                return {std::string(top_level_class), std::string(trimmed(name))};
            }
            return {std::string(trimmed(name.substr(0, separator))),
                    std::string(trimmed(name.substr(separator + 3)))};
        }
        case case_kind::unit: {
            // The last separator counts, so the class keeps the whole module path: "a::b::c" gives
            // class "a::b" and test "c".
            const auto separator = name.rfind("::");
            if (separator == std::string_view::npos) {
                return {std::string(top_level_class), std::string(name)};
            }
            return {std::string(name.substr(0, separator)),
                    std::string(name.substr(separator + 2))};
        }
    }
    // Reached only by a kind that matches no case above.
    return {std::string(top_level_class), std::string(name)};
}

std::string xml_safe(std::string_view bytes) {
    const std::string text = platform::decode_lossy(bytes);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // In decoded UTF-8 a byte below 0x20 is a whole character, so it can be judged without its
        // neighbours.
        if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') {
            out += replacement_character;
            continue;
        }
        // U+FFFE and U+FFFF (EF BF BE, EF BF BF) are not XML characters either.
        if (byte == 0xEF && i + 2 < text.size() && text[i + 1] == '\xBF' &&
            (text[i + 2] == '\xBE' || text[i + 2] == '\xBF')) {
            out += replacement_character;
            // With the loop's own increment this passes all three bytes; otherwise the two
            // continuation bytes would be copied as invalid UTF-8.
            i += 2;
            continue;
        }
        out += text[i];
    }
    return out;
}

std::string cdata_block(std::string_view output) {
    std::string text = xml_safe(output);
    // A "]]>" in the output would close its section early, so it is cut after "]]" and the ">"
    // opens the next section. This must come before the "<?" step, whose inserted text contains a
    // "]]>" that has to stay whole.
    text = replaced(text, "]]>", "]]]]><![CDATA[>");
    text = replaced(text, "<?", "<]]><![CDATA[?");
    // Each line in a section of its own, joined by "&#xA;"; an empty line
    // between two breaks gets no section. These are the bytes of replacing
    // every break by "]]>&#xA;<![CDATA[" and then deleting every empty
    // section, except that the output's own text is never deleted: a line
    // that ends in a section opener of its own keeps it.
    std::string out;
    std::size_t start = 0;
    for (bool first = true;; first = false) {
        const std::size_t end = text.find('\n', start);
        // On the last line `end` is npos, and substr cuts the oversized length at the end of the
        // text. After a final break `start` equals the size, which substr accepts and answers with
        // an empty line.
        const std::string_view line = std::string_view(text).substr(start, end - start);
        const bool last = end == std::string::npos;
        if (!first) {
            out += "&#xA;";
        }
        // The first and last lines get a section even when empty, so empty output still yields
        // one. Writing [x] for a section holding x, the lines a, empty, b become [a]&#xA;&#xA;[b].
        if (first || last || !line.empty()) {
            out += "<![CDATA[";
            out += line;
            out += "]]>";
        }
        if (last) {
            return out;
        }
        start = end + 1;
    }
}

std::string xml_escaped(std::string_view text, std::initializer_list<xml_reference> references) {
    const std::string safe = xml_safe(text);
    std::string out;
    out.reserve(safe.size());
    // One pass over the characters, so the "&" of an inserted reference is not escaped again. If a
    // character is listed twice, the first entry wins.
    for (const char c : safe) {
        const xml_reference* const found =
            std::find_if(references.begin(), references.end(),
                         [c](const xml_reference& r) { return r.character == c; });
        if (found != references.end()) {
            out += found->reference;
        } else {
            out += c;
        }
    }
    return out;
}

std::string xml_attribute(std::string_view message) {
    // A line feed needs a reference because XML parsers turn a raw one inside an attribute value
    // into a blank.
    return xml_escaped(message, {{'&', "&amp;"}, {'<', "&lt;"}, {'"', "&quot;"}, {'\n', "&#xA;"}});
}

}  // namespace vesk_test::runner
