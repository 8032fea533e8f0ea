// How a failed check shows values: the rules of vesk_test::value_text and its
// customisation, through vesk_test::render_value.
#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <vesk_test/vesk_test.hpp>

namespace {

// Pins the exact text render_value gives for numbers, characters, enums, strings, ranges,
// optionals and user-defined types. The types declared here take different routes to their text:
// through the enum's number, a stream operator, a value_text specialisation, or the fallback that
// names only the size. The checks compare whole strings, or the start and the end of a range too
// long to show in full, so a change of format shows up here.
enum class level : char { low = 'l', high = 'h' };
enum plain_enum { first_value = 7 };

// Has neither a stream operator nor a specialisation, so only its size can be shown: two 4-byte
// members give {8-byte object}.
struct opaque {
    std::int32_t a;
    std::int32_t b;
};

struct streamed {
    int minutes;
};
// Stands in the same namespace as streamed, so argument-dependent lookup finds it from inside the
// library's templates.
std::ostream& operator<<(std::ostream& out, const streamed& s) {
    return out << s.minutes << " min";
}

struct point {
    int x;
    int y;
};

}  // namespace

// Must be declared before anything instantiates value_text<point>, so it stands above the cases.
template <>
struct vesk_test::value_text<point> {
    // Goes back through render_value for each coordinate, so the numbers follow the rule for int.
    static std::string render(const point& p) {
        return "point(" + vesk_test::render_value(p.x) + ", " + vesk_test::render_value(p.y) + ")";
    }
};

using vesk_test::render_value;

VESK_TEST(numbers_show_as_cpp_prints_them) {
    VESK_CHECK(render_value(3) == "3");
    VESK_CHECK(render_value(-7L) == "-7");
    // The largest 64-bit unsigned value; a detour through a signed type would show it as -1.
    VESK_CHECK(render_value(std::uint64_t{18446744073709551615u}) == "18446744073709551615");
    // An unsigned char shows as a number, while a plain char shows as a quoted character.
    VESK_CHECK(render_value(static_cast<unsigned char>(200)) == "200");
    VESK_CHECK(render_value(1.5) == "1.5");
    VESK_CHECK(render_value(2.0f) == "2");
    // The shortest text that reads back as the same value: 0.1 + 0.2 is not 0.3.
    VESK_CHECK(render_value(0.1 + 0.2) == "0.30000000000000004");
}

VESK_TEST(bools_chars_and_enums) {
    VESK_CHECK(render_value(true) == "true");
    VESK_CHECK(render_value(false) == "false");
    VESK_CHECK(render_value('a') == "'a'");
    VESK_CHECK(render_value('\n') == "'\\n'");
    VESK_CHECK(render_value('\'') == "'\\''");
    VESK_CHECK(render_value('\x1b') == "'\\x1b'");
    // The enum's underlying char shows as its number: 'h' is 104 in ASCII.
    VESK_CHECK(render_value(level::high) == "104");
    VESK_CHECK(render_value(first_value) == "7");
}

VESK_TEST(texts_show_quoted_with_c_escapes) {
    VESK_CHECK(render_value(std::string("plain")) == "\"plain\"");
    VESK_CHECK(render_value(std::string_view("a\"b\\c")) == "\"a\\\"b\\\\c\"");
    VESK_CHECK(render_value("line\nnext\ttab\r") == "\"line\\nnext\\ttab\\r\"");
    VESK_CHECK(render_value(std::string("\x01\x7f", 2)) == "\"\\x01\\x7f\"");
    // The explicit length keeps the NUL and what follows it; without it the string would end after
    // "nul".
    VESK_CHECK(render_value(std::string("nul\0in", 6)) == "\"nul\\x00in\"");
    // Well-formed UTF-8 stays; a byte of no character shows escaped.
    VESK_CHECK(render_value(std::string("caf\xc3\xa9")) == "\"caf\xc3\xa9\"");
    VESK_CHECK(render_value(std::string("bad\xff")) == "\"bad\\xff\"");
    const char* none = nullptr;
    VESK_CHECK(render_value(none) == "nullptr");
    // There is no terminator, so the array's extent has to bound the text.
    const char unterminated[3] = {'a', 'b', 'c'};
    VESK_CHECK(render_value(unterminated) == "\"abc\"");
}

VESK_TEST(ranges_optionals_and_pairs) {
    VESK_CHECK(render_value(std::vector<int>{1, 2, 3}) == "[1, 2, 3]");
    VESK_CHECK(render_value(std::vector<int>{}) == "[]");
    VESK_CHECK(render_value(std::vector<std::string>{"a", "b"}) == "[\"a\", \"b\"]");
    VESK_CHECK(render_value(std::map<std::string, int>{{"x", 1}, {"y", 2}}) ==
               "[(\"x\", 1), (\"y\", 2)]");
    // The elements of vector<bool> are proxy objects, which must still show as bools.
    VESK_CHECK(render_value(std::vector<bool>{true, false}) == "[true, false]");
    std::vector<int> long_one;
    for (int i = 0; i < 40; ++i) {
        long_one.push_back(i);
    }
    const std::string cut = render_value(long_one);
    VESK_CHECK(cut.rfind("[0, 1, 2, ", 0) == 0, cut);
    // Of the values 0 to 39, the first 32 (0 to 31) are shown and the other 8 are only counted.
    VESK_CHECK(cut.find(", 31, ... 8 more (40 in all)]") != std::string::npos, cut);
    VESK_CHECK(cut.find(", 32") == std::string::npos, cut);
    VESK_CHECK(render_value(std::optional<int>{}) == "nullopt");
    VESK_CHECK(render_value(std::optional<int>{5}) == "optional(5)");
    VESK_CHECK(render_value(std::optional<std::string>{"on"}) == "optional(\"on\")");
    VESK_CHECK(render_value(nullptr) == "nullptr");
    const int* no_int = nullptr;
    VESK_CHECK(render_value(no_int) == "nullptr");
}

VESK_TEST(other_types_through_operator_or_their_size) {
    VESK_CHECK(render_value(streamed{5}) == "5 min");
    VESK_CHECK(render_value(opaque{1, 2}) == "{8-byte object}");
}

VESK_TEST(a_specialisation_shows_a_type_everywhere) {
    VESK_CHECK(render_value(point{1, -2}) == "point(1, -2)");
    VESK_CHECK(render_value(std::vector<point>{{0, 0}, {3, 4}}) == "[point(0, 0), point(3, 4)]");
    VESK_CHECK(render_value(std::optional<point>{point{5, 6}}) == "optional(point(5, 6))");
}
