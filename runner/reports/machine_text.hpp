// Text pieces of the machine-readable reports: JSON string escaping, the
// JUnit class and test names, and the XML-safe forms of captured output and
// failure messages.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "runner/execution/case.hpp"

namespace vesk_test::runner {

// Escapes bytes for a JSON string value, byte by byte: quote, backslash and
// control bytes are escaped; every other byte (UTF-8 included) is copied.
std::string json_escaped(std::string_view bytes);

// The class word for a unit case whose name has no "::" separator.
inline constexpr std::string_view top_level_class = "tests";

// The JUnit class name and test name of a case.
struct junit_names {
    std::string class_name;
    std::string test_name;
};

// Class and test name of a case, picked by its kind.
junit_names junit_names_of(case_kind kind, std::string_view name);

// Replaces every character that XML 1.0 forbids (control characters other
// than tab, line feed and carriage return, U+FFFE and U+FFFF) with U+FFFD;
// invalid UTF-8 becomes U+FFFD too. A single such byte would make the whole
// document unreadable for the programs that consume it.
std::string xml_safe(std::string_view bytes);

// Captured output as CDATA sections joined by "&#xA;" references, so that
// the document keeps to one line.
std::string cdata_block(std::string_view output);

// A character of XML text and the reference that stands for it.
struct xml_reference {
    char character;
    const char* reference;
};

// `text` made XML-safe (xml_safe), with each character that `references`
// lists replaced by its reference. The reports differ in what they replace:
// what a consumer reads fixes it for each.
std::string xml_escaped(std::string_view text, std::initializer_list<xml_reference> references);

// A failure message as an XML attribute value (without the quotes).
std::string xml_attribute(std::string_view message);

}  // namespace vesk_test::runner
