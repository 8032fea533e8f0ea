// Feeds arbitrary bytes to the XML-safe text filter, the CDATA block writer and
// the attribute escaper, and reads each output back: only XML characters, and
// the text a reader recovers is the filtered input.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.hpp"
#include "platform/system/text.hpp"
#include "runner/reports/machine_text.hpp"

namespace {

using fuzz::require;

bool starts_with_at(std::string_view text, std::size_t pos, std::string_view prefix) {
    return text.substr(pos, prefix.size()) == prefix;
}

// True when every character is one XML 1.0 allows: valid UTF-8, no control
// character but tab, line feed and carriage return, no U+FFFE or U+FFFF.
bool only_xml_characters(std::string_view text) {
    if (!vesk_test::platform::is_valid_utf8(text)) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') {
            return false;
        }
        if (starts_with_at(text, i, "\xEF\xBF\xBE") || starts_with_at(text, i, "\xEF\xBF\xBF")) {
            return false;
        }
    }
    return true;
}

// The text a reader takes from a run of CDATA sections and "&#xA;" references
// with nothing else between them; nullopt for anything else.
std::optional<std::string> read_cdata_block(std::string_view block) {
    constexpr std::string_view open = "<![CDATA[";
    constexpr std::string_view close = "]]>";
    constexpr std::string_view line_feed = "&#xA;";
    std::string out;
    std::size_t pos = 0;
    while (pos < block.size()) {
        if (starts_with_at(block, pos, line_feed)) {
            out += '\n';
            pos += line_feed.size();
        } else if (starts_with_at(block, pos, open)) {
            const std::size_t end = block.find(close, pos + open.size());
            if (end == std::string_view::npos) {
                return std::nullopt;
            }
            out.append(block.substr(pos + open.size(), end - pos - open.size()));
            pos = end + close.size();
        } else {
            return std::nullopt;
        }
    }
    return out;
}

// The text of an attribute value (without its quotes); nullopt when it holds
// a raw '<', '"' or line feed, or an '&' that starts no known reference.
std::optional<std::string> read_attribute(std::string_view value) {
    constexpr std::pair<std::string_view, char> references[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&quot;", '"'}, {"&#xA;", '\n'}};
    std::string out;
    std::size_t pos = 0;
    while (pos < value.size()) {
        const char c = value[pos];
        if (c == '<' || c == '"' || c == '\n') {
            return std::nullopt;
        }
        if (c != '&') {
            out += c;
            ++pos;
            continue;
        }
        bool known = false;
        for (const auto& [reference, text] : references) {
            if (starts_with_at(value, pos, reference)) {
                out += text;
                pos += reference.size();
                known = true;
                break;
            }
        }
        if (!known) {
            return std::nullopt;
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    const std::string safe = vesk_test::runner::xml_safe(bytes);
    require(only_xml_characters(safe), "xml_safe left a character XML forbids");
    require(vesk_test::runner::xml_safe(safe) == safe, "xml_safe changes its own output");
    if (only_xml_characters(bytes)) {
        require(safe == bytes, "xml_safe changed text that was already safe");
    }

    const std::string block = vesk_test::runner::cdata_block(bytes);
    require(block.find('\n') == std::string::npos, "the CDATA block spans lines");
    const auto block_text = read_cdata_block(block);
    require(block_text.has_value(), "the CDATA block is not CDATA sections and line feeds");
    require(*block_text == safe, "the CDATA block reads back as other text");

    const std::string attribute = vesk_test::runner::xml_attribute(bytes);
    const auto attribute_text = read_attribute(attribute);
    require(attribute_text.has_value(), "the attribute value holds a raw special character");
    require(*attribute_text == safe, "the attribute value reads back as other text");
    return 0;
}
