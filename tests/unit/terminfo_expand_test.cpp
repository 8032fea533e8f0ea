// The %-language of capability strings, and delay marks.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "platform/terminal/terminfo_expand.hpp"

namespace {

#ifdef _WIN32
// Tells the printf comparison below to leave out one octal case in which the Windows C libraries
// differ from the C rule.
constexpr bool windows_c_library = true;
#else
constexpr bool windows_c_library = false;
#endif

using vesk_test::platform::capability_param;

// The setaf of 256-colour terminals: 3n below 8, 9(n-8) below 16, else 38;5;n.
const std::string xterm_256_setaf =
    "\x1b[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m";

// A parameter is a number or a string. An expected value of nullopt means that the whole expansion
// is refused, which differs from an empty result.
struct expand_case {
    std::string cap;
    std::vector<capability_param> params;
    std::optional<std::string> expected;
};

// The strings are programs for a stack: %p1 pushes a parameter, %{8} a constant, operators pop
// their operands and push the result, and %d pops and prints. The operand pushed last is the
// right-hand one, so %{2}%{5}%- gives -3. For the 256-colour string, 8 fails the test against 8,
// passes the one against 16, and prints 9 followed by 8 - 8, giving \"\\x1b[90m\"; 16 fails both
// and gives \"\\x1b[38;5;16m\".
TEST(ExpandCapability, TableOfCapabilities) {
    // Some rows guard less obvious rules. A colon before the flags keeps - and + from being read
    // as operators. The smallest number divided by -1 wraps to itself with remainder 0, where
    // plain C++ division would be undefined. In a skipped branch %% has to be passed over as a
    // pair, or its second % and the following semicolon would look like the end of the
    // conditional. %c on an empty stack writes a zero byte, so that expected string is given an
    // explicit length.
    const std::vector<expand_case> cases = {
        // Plain text and the simplest colour form.
        {"plain", {}, "plain"},
        {"\x1b[3%p1%dm", {1}, "\x1b[31m"},
        {xterm_256_setaf, {1}, "\x1b[31m"},
        {xterm_256_setaf, {7}, "\x1b[37m"},
        {xterm_256_setaf, {8}, "\x1b[90m"},
        {xterm_256_setaf, {15}, "\x1b[97m"},
        {xterm_256_setaf, {16}, "\x1b[38;5;16m"},
        {xterm_256_setaf, {200}, "\x1b[38;5;200m"},
        // %i counts the first two numeric parameters from 1, nothing else.
        {"\x1b[%i%p1%d;%p2%dH", {4, 9}, "\x1b[5;10H"},
        {"%i%p1%d %p2%d %p3%d", {1, 2, 3}, "2 3 3"},
        {"%i%p1%s %p2%d", {std::string("s"), 2}, "s 3"},
        // Output directives.
        {"100%%", {}, "100%"},
        {"%p1%c%p2%c", {65, 0x162}, "Ab"},
        {"%'x'%c", {}, "x"},
        {"%'A'%'B'%+%d", {}, "131"},
        {"%p1%o %p1%x %p1%X", {255}, "377 ff FF"},
        {"%p1%#o %p1%#x %p1%#X", {8}, "010 0x8 0X8"},
        {"%p1%x", {-1}, "ffffffff"},
        {"%p1%d", {-5}, "-5"},
        {"[%p1%03d] [%p1%.3d] [%p1%5.3d] [%p1%:-4d] [%p1%:+d] [%p1% d]",
         {7},
         "[007] [007] [  007] [7   ] [+7] [ 7]"},
        {"[%p1%s] [%p1%.3s] [%p1%7s] [%p1%:-7s]",
         {std::string("hello")},
         "[hello] [hel] [  hello] [hello  ]"},
        {"%p1%l%d", {std::string("hello")}, "5"},
        // Arithmetic on 32-bit numbers that wrap; division by zero gives 0.
        {"%{2}%{3}%*%d %{2}%{5}%-%d %{7}%{2}%/%d %{7}%{2}%m%d", {}, "6 -3 3 1"},
        {"%{7}%{0}%/%d %{7}%{0}%m%d", {}, "0 0"},
        {"%{2147483647}%{1}%+%d", {}, "-2147483648"},
        {"%{4294967297}%d", {}, "1"},
        {"%{2147483647}%{1}%+%Pa%ga%{0}%{1}%-%/%d %ga%{0}%{1}%-%m%d", {}, "-2147483648 0"},
        // Bitwise, comparison, logical and unary operators.
        {"%{12}%{10}%&%d %{12}%{10}%|%d %{12}%{10}%^%d", {}, "8 14 6"},
        {"%{1}%{2}%<%d%{1}%{2}%>%d%{2}%{2}%=%d%{2}%{3}%=%d", {}, "1010"},
        {"%{1}%{0}%A%d%{1}%{2}%A%d%{1}%{0}%O%d%{0}%{0}%O%d", {}, "0110"},
        {"%{0}%~%d %{0}%!%d %{5}%!%d", {}, "-1 1 0"},
        // Variables: a-z live for one expansion.
        {"%p1%Pa%ga%ga%+%d", {4}, "8"},
        {"%ga%d%gZ%d", {}, "00"},
        // Conditionals, with else-if chains, nesting and %% inside a skipped branch.
        {"%?%p1%tyes%eno%;", {0}, "no"},
        {"%?%p1%tyes%eno%;", {3}, "yes"},
        {"%?%p1%tyes%;.", {0}, "."},
        {"%?%p1%{1}%=%tone%e%p1%{2}%=%ttwo%eother%;", {1}, "one"},
        {"%?%p1%{1}%=%tone%e%p1%{2}%=%ttwo%eother%;", {2}, "two"},
        {"%?%p1%{1}%=%tone%e%p1%{2}%=%ttwo%eother%;", {3}, "other"},
        {"%?%p1%t%?%p2%tA%eB%;%eC%;", {1, 1}, "A"},
        {"%?%p1%t%?%p2%tA%eB%;%eC%;", {1, 0}, "B"},
        {"%?%p1%t%?%p2%tA%eB%;%eC%;", {0, 1}, "C"},
        {"%?%p1%t%%;x%;y", {0}, "y"},
        {"%?%p1%t%%;x%;y", {1}, "%;xy"},
        // Missing parameters and an empty stack read as 0 or "".
        {"%p9%d", {1}, "0"},
        {"%d%s%c.", {}, std::string("0\0.", 3)},
        {"%p1%d", {std::string("text")}, "0"},
        {"%p1%s.", {5}, "."},
        // Truncated directives and unknown operators do nothing.
        {"abc%", {}, "abc"},
        {"a%p", {}, "a"},
        {"a%p0b", {}, "ab"},
        {"%{12", {}, ""},
        {"%'", {}, ""},
        {"%Pz%g", {}, ""},
        {"a%zb%?", {}, "ab"},
        // Delay marks are left for the writer to drop.
        {"\x1b[m\x0f$<2>", {}, "\x1b[m\x0f$<2>"},
        // Oversized fields are refused rather than written.
        {"%p1%10001d", {1}, std::nullopt},
        {"%p1%.10001d", {1}, std::nullopt},
        {"%p1%99999999999s", {std::string("x")}, std::nullopt},
    };
    for (const auto& c : cases) {
        // Printed through PrintToString because the strings hold escape bytes that would otherwise
        // act on the terminal showing the failure.
        EXPECT_EQ(vesk_test::platform::expand_capability(c.cap, c.params), c.expected)
            << ::testing::PrintToString(c.cap);
    }
}

// Two limits meet here: 10000 is the widest field accepted, as the table above refuses 10001, and
// the whole output may reach 65536 bytes.
TEST(ExpandCapability, OutputIsLimitedTo64KiB) {
    const std::vector<capability_param> params = {1};
    const auto widest = vesk_test::platform::expand_capability("%p1%10000d", params);
    ASSERT_TRUE(widest);
    EXPECT_EQ(*widest, std::string(9999, ' ') + "1");

    std::string fits;
    for (int i = 0; i < 8; ++i) {
        // Eight fields of 8192 bytes make exactly 65536, the last size allowed.
        fits += "%p1%8192d";
    }
    const auto full = vesk_test::platform::expand_capability(fits, params);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->size(), 65536u);
    // One byte more refuses the whole expansion instead of cutting it short, whether the byte
    // comes from plain text or, as in the next check, from a directive.
    EXPECT_EQ(vesk_test::platform::expand_capability(fits + "x", params), std::nullopt);
    EXPECT_EQ(vesk_test::platform::expand_capability(fits + "%p1%d", params), std::nullopt);
}

// Capital letters name variables kept in the statics object that the caller passes, small letters
// those of a single expansion.
TEST(ExpandCapability, StaticVariablesOutliveOneExpansion) {
    vesk_test::platform::capability_statics statics;
    const std::vector<capability_param> none;
    // Prints A, then stores A + 1, so two expansions that share the statics give 0 and 1.
    const std::string counter = "%gA%d%gA%{1}%+%PA";
    EXPECT_EQ(vesk_test::platform::expand_capability(counter, none, statics), "0");
    EXPECT_EQ(vesk_test::platform::expand_capability(counter, none, statics), "1");
    // Without the statics object the count from the earlier calls is not seen.
    EXPECT_EQ(vesk_test::platform::expand_capability(counter, none), "0");
    // Sets the small variable a and prints nothing. The next call reads 0 although it passes the
    // same statics.
    EXPECT_EQ(vesk_test::platform::expand_capability("%{5}%Pa", none, statics), "");
    EXPECT_EQ(vesk_test::platform::expand_capability("%ga%d", none, statics), "0");
}

// Every combination of flags, width and precision against the C library's
// printf, leaving out the combinations printf leaves undefined ('#' with d,
// '0' with s).
TEST(ExpandCapability, NumberAndTextFormatsMatchPrintf) {
    // A precision of \".\" without digits means 0, so it should match \".0\".
    const std::vector<std::string> widths = {"", "1", "6"};
    const std::vector<std::string> precisions = {"", ".", ".0", ".2", ".7"};
    // The smallest int is written as a subtraction because 2147483648 by itself does not fit in an
    // int.
    const std::vector<int> numbers = {0,   1,    -1,    7,          8,
                                      255, -255, 12345, 2147483647, -2147483647 - 1};
    const std::vector<std::string> texts = {"", "ab", "hello world"};
    const std::string flag_chars = "-+ #0";
    for (const char conversion : std::string("doxXs")) {
        // Each of the 32 masks is one subset of the five flags: mask 5 has bits 0 and 2 set and
        // gives \"- \", a minus and a space.
        for (unsigned mask = 0; mask < 32; ++mask) {
            std::string flags;
            for (unsigned bit = 0; bit < 5; ++bit) {
                if ((mask >> bit & 1) != 0) {
                    flags += flag_chars[bit];
                }
            }
            const bool has_alt = flags.find('#') != std::string::npos;
            const bool has_zero = flags.find('0') != std::string::npos;
            if ((conversion == 'd' && has_alt) || (conversion == 's' && (has_alt || has_zero))) {
                continue;
            }
            for (const auto& width : widths) {
                for (const auto& precision : precisions) {
                    const std::string entry_def = flags + width + precision + conversion;
                    const std::string printf_format = "%" + entry_def;
                    // The colon is needed once the flags start with - or +, and does no harm
                    // before the others, so it is always written.
                    const std::string cap = "%p1%:" + entry_def;
                    // The value is passed twice: as the parameter for the expansion and in the
                    // type that printf expects for the conversion.
                    auto check = [&](const capability_param& param, auto value) {
                        // Text arrives as a pointer, for which the comparison with a number below
                        // makes no sense, so that branch is compiled for integers only.
                        if constexpr (std::is_integral_v<decltype(value)>) {
                            // Windows' C libraries print nothing for an alternate-form
                            // octal 0 with precision 0; the C rule (and ours) gives "0".
                            if (windows_c_library && conversion == 'o' && has_alt && value == 0 &&
                                precision.find_first_not_of(".0") == std::string::npos &&
                                !precision.empty()) {
                                return;
                            }
                        }
                        // Large enough for every combination: the longest text has 11 characters,
                        // numbers need at most 12 with sign or prefix, and no width or precision
                        // goes beyond 7.
                        char expected[64];
                        std::snprintf(expected, sizeof expected, printf_format.c_str(), value);
                        const std::vector<capability_param> params = {param};
                        EXPECT_EQ(vesk_test::platform::expand_capability(cap, params), expected)
                            << printf_format << " " << ::testing::PrintToString(param);
                    };
                    if (conversion == 's') {
                        for (const auto& text : texts) {
                            check(text, text.c_str());
                        }
                    } else {
                        for (const int number : numbers) {
                            if (conversion == 'd') {
                                check(number, number);
                            } else {
                                // printf takes an unsigned int for o, x and X, so -1 is compared
                                // as ffffffff in hexadecimal.
                                check(number, static_cast<unsigned>(number));
                            }
                        }
                    }
                }
            }
        }
    }
}

// A mark is $<, a number that may have a decimal point, optional * and / and a closing >. Anything
// else stays as text, including an empty, unclosed or non-numeric mark. In \"$$<3>$\" the first $
// is plain text and only the mark after it goes, which leaves \"$$\".
TEST(StripDelays, DropsWellFormedMarksOnly) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a$<5>b", "ab"}, {"$<2.5*/>x$<10/>", "x"},
        {"$<.5>", ""},    {"\x1b[m\x0f$<2>", "\x1b[m\x0f"},
        {"$<>x", "$<>x"}, {"$<5", "$<5"},
        {"$<x>", "$<x>"}, {"$<5x>", "$<5x>"},
        {"$5>", "$5>"},   {"$$<3>$", "$$"},
    };
    for (const auto& [cap, expected] : cases) {
        EXPECT_EQ(vesk_test::platform::strip_delays(cap), expected)
            << ::testing::PrintToString(cap);
    }
}

// Zero with precision 0 normally prints no digits, but # makes an octal number start with 0, so
// one digit remains and the width pads it to six characters. The expected strings are fixed here,
// so the case is also checked where the printf comparison skips it.
TEST(ExpandCapability, AlternateOctalZeroKeepsItsDigit) {
    const std::vector<capability_param> zero = {capability_param(std::int32_t{0})};
    EXPECT_EQ(vesk_test::platform::expand_capability("%p1%#.o", zero), "0");
    EXPECT_EQ(vesk_test::platform::expand_capability("%p1%#6.0o", zero), "     0");
}

}  // namespace
