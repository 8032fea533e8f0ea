// JSON escaping, JUnit names, XML-safe output blocks and attributes, plain numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "runner/reports/format.hpp"
#include "runner/reports/machine_text.hpp"

namespace {

using vesk_test::runner::case_kind;

// Runs tables of inputs through the text helpers behind the machine-readable reports and compares
// each result with the exact bytes expected. The XML tests share this constant, the three UTF-8
// bytes of U+FFFD, which the expected text holds wherever a forbidden character or a malformed
// sequence is replaced. Nothing else is shared and nothing is modified, so the tests can run in
// any order.
const std::string fffd = "\xEF\xBF\xBD";

struct text_case {
    std::string input;
    std::string expected;
};

TEST(JsonEscaped, EscapesByteByByte) {
    // The NUL row needs the explicit length 1, because a string built from a plain literal would
    // end at the NUL and test an empty input. DEL is escaped too, although JSON does not demand
    // it.
    const std::vector<text_case> cases = {
        {"plain text", "plain text"},
        {"say \"hi\"", "say \\\"hi\\\""},
        {"C:\\dir\\file.cpp", "C:\\\\dir\\\\file.cpp"},
        {"\b\t\n\f\r", "\\b\\t\\n\\f\\r"},
        {std::string("\0", 1), "\\u0000"},
        {"\x0B", "\\u000b"},
        {"\x1B[31m", "\\u001b[31m"},
        {"\x1F", "\\u001f"},
        {"\x7F", "\\u007f"},
        {" ~", " ~"},
        // Multi-byte UTF-8 and even invalid bytes are copied unchanged.
        {"caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
        {"\xFF\x80", "\xFF\x80"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vesk_test::runner::json_escaped(c.input), c.expected) << c.input;
    }
}

struct names_case {
    case_kind kind;
    std::string name;
    std::string class_name;
    std::string test_name;
};

TEST(JunitNames, PicksClassAndTestByKind) {
    const std::string top(vesk_test::runner::top_level_class);
    // Unit names split at the last "::", so "outer::inner::case" gives class "outer::inner" and
    // test "case". Documentation examples split at the dash with the spaces around both parts
    // trimmed. Integration and unknown names stay whole even when they contain "::".
    const std::vector<names_case> cases = {
        {case_kind::integration, "stdin_body_accepted", "integration", "stdin_body_accepted"},
        {case_kind::integration, "a::b", "integration", "a::b"},
        {case_kind::unknown, "x::y", "unknown", "x::y"},
        {case_kind::unit, "alone", top, "alone"},
        {case_kind::unit, "module::case", "module", "case"},
        {case_kind::unit, "outer::inner::case", "outer::inner", "case"},
        {case_kind::doc_example, "src/lib.rs - thing (line 3)", "src/lib.rs", "thing (line 3)"},
        {case_kind::doc_example, "  spaced  -  parts  ", "spaced", "parts"},
        {case_kind::doc_example, "no separator", top, "no separator"},
    };
    for (const auto& c : cases) {
        const vesk_test::runner::junit_names names =
            vesk_test::runner::junit_names_of(c.kind, c.name);
        EXPECT_EQ(names.class_name, c.class_name) << c.name;
        EXPECT_EQ(names.test_name, c.test_name) << c.name;
    }
}

TEST(XmlSafe, ReplacesCharactersXmlForbids) {
    // Five forbidden control bytes give five replacements, but the cut-off sequence EF BF gives
    // just one, not one per byte.
    const std::vector<text_case> cases = {
        {"tab\tlf\ncr\r", "tab\tlf\ncr\r"},
        {"\x1B[31mred\x1B[0m", fffd + "[31mred" + fffd + "[0m"},
        {std::string("a\0b", 3), "a" + fffd + "b"},
        {"\x01\x08\x0B\x0C\x1F", fffd + fffd + fffd + fffd + fffd},
        // DEL is an XML character; U+FFFE and U+FFFF are not.
        {"\x7F", "\x7F"},
        {"\xEF\xBF\xBE\xEF\xBF\xBF\xEF\xBF\xBD", fffd + fffd + fffd},
        {"\xEF\xBF", fffd},
        {"ok \xC3\xA9 \xFF", "ok \xC3\xA9 " + fffd},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vesk_test::runner::xml_safe(c.input), c.expected) << c.input;
    }
}

TEST(CdataBlock, KeepsTheDocumentOnOneLine) {
    // "]]>" would close the section early, so it is split after "]]" and the ">" opens the next
    // section. A line break has to stand between sections, because a character reference inside
    // CDATA would be read as literal text.
    const std::vector<text_case> cases = {
        {"", "<![CDATA[]]>"},
        {"plain", "<![CDATA[plain]]>"},
        {"a\nb", "<![CDATA[a]]>&#xA;<![CDATA[b]]>"},
        {"]]>", "<![CDATA[]]]]><![CDATA[>]]>"},
        {"<?xml?>", "<![CDATA[<]]><![CDATA[?xml?>]]>"},
        {"line\n", "<![CDATA[line]]>&#xA;<![CDATA[]]>"},
        // Empty sections between adjacent line breaks are dropped.
        {"a\n\nb", "<![CDATA[a]]>&#xA;&#xA;<![CDATA[b]]>"},
        {"x]]>\ny", "<![CDATA[x]]]]><![CDATA[>]]>&#xA;<![CDATA[y]]>"},
        {"\x1B[1m\xFF", "<![CDATA[" + fffd + "[1m" + fffd + "]]>"},
        {"<b>&amp;</b>", "<![CDATA[<b>&amp;</b>]]>"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vesk_test::runner::cdata_block(c.input), c.expected) << c.input;
    }
}

// Found by fuzzing: a section opener in the output right before a line break
// must survive as text; deleting every empty section after the breaks are
// replaced would take it away and a reader would get "&#xA;<![CDATA[" back.
TEST(CdataBlock, AnOpenerBeforeALineBreakIsKeptAsText) {
    EXPECT_EQ(vesk_test::runner::cdata_block("<![CDATA[\n"),
              "<![CDATA[<![CDATA[]]>&#xA;<![CDATA[]]>");
    EXPECT_EQ(vesk_test::runner::cdata_block("a<![CDATA[\nb"),
              "<![CDATA[a<![CDATA[]]>&#xA;<![CDATA[b]]>");
}

TEST(CdataBlock, EmptyLinesBetweenBreaksGetNoSection) {
    // Neither empty section lies between two breaks, so both stay and the block still begins and
    // ends with a section.
    EXPECT_EQ(vesk_test::runner::cdata_block("\n"), "<![CDATA[]]>&#xA;<![CDATA[]]>");
    // Three breaks in a row enclose two empty pieces, and both vanish. The empty piece after the
    // last break is kept.
    EXPECT_EQ(vesk_test::runner::cdata_block("a\n\n\nb\n"),
              "<![CDATA[a]]>&#xA;&#xA;&#xA;<![CDATA[b]]>&#xA;<![CDATA[]]>");
}

TEST(XmlAttribute, EscapesMessages) {
    // Line breaks become references because an XML reader turns a raw one in an attribute into a
    // space. An input that already reads "&amp;" is escaped again, so the reader gets back the
    // same five characters.
    const std::vector<text_case> cases = {
        {"plain", "plain"},
        {"a & b < c > d", "a &amp; b &lt; c > d"},
        {"say \"hi\"", "say &quot;hi&quot;"},
        {"one\ntwo\n", "one&#xA;two&#xA;"},
        {"&amp;", "&amp;amp;"},
        {"esc\x1B!", "esc" + fffd + "!"},
        {"bad \xC0", "bad " + fffd},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vesk_test::runner::xml_attribute(c.input), c.expected) << c.input;
    }
}

struct number_case {
    double value;
    std::string expected;
};

TEST(ShortestPlain, WritesShortestRoundTripWithoutExponent) {
    // Large and small values are written out in full: 1e21 becomes a 1 with 21 zeros, and 1.5e-9
    // gets eight zeros after the point.
    const std::vector<number_case> cases = {
        {0.0, "0"},
        {1.0, "1"},
        {0.25, "0.25"},
        {0.0000012, "0.0000012"},
        {0.1, "0.1"},
        {1e21, "1000000000000000000000"},
        {123456.789, "123456.789"},
        {1.5e-9, "0.0000000015"},
        {2.000000001, "2.000000001"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vesk_test::runner::shortest_plain(c.value), c.expected) << c.expected;
    }
}

TEST(ShortestPlain, ReadsBackToTheSameValue) {
    // These values strain the digit count: 0.1 + 0.2 is not the double nearest to 0.3, and 5e-324
    // lies at the bottom of the subnormal range.
    for (const double value : {0.1 + 0.2, 1.0 / 3.0, 123.456e-7, 9007199254740993.0, 5e-324}) {
        const std::string text = vesk_test::runner::shortest_plain(value);
        EXPECT_EQ(text.find_first_of("eE"), std::string::npos) << text;
        // Exact comparison is intended here: a shortest round-trip text must read back to the
        // identical double, not to a close one.
        EXPECT_EQ(std::strtod(text.c_str(), nullptr), value) << text;
    }
}

}  // namespace
