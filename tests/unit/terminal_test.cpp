// Choosing the colour facility and what each facility writes.
#include <gtest/gtest.h>

#include <map>

#include "platform/files/fs.hpp"
#include "platform/files/temp_dir.hpp"
#include "platform/terminal/terminal.hpp"
#include "tests/unit/terminfo_builder.hpp"

namespace {

namespace cap = vesk_test::platform::terminfo_cap;

// Exercises the choice between a terminal description, the mintty fallback and the console, and
// the bytes each one writes. Tests install descriptions into a temporary database, set variables
// in a map instead of the real environment, and let choose() pick a facility that writes to a
// string. The last test covers the console's attribute arithmetic alone. In these two strings %p1
// pushes the colour and %d prints it, so colour 1 gives \"\\x1b[31m\" for the foreground.
const std::string setaf = "\x1b[3%p1%dm";
const std::string setab = "\x1b[4%p1%dm";

// A description with the colour capabilities; tests remove what they need gone.
test_terminfo::entry_def colour_terminal(std::int32_t colours) {
    test_terminfo::entry_def s;
    s.number(cap::colors, colours);
    s.string(cap::set_a_foreground, setaf).string(cap::set_a_background, setab);
    // Carries a delay mark on purpose, so that a reset which passed it on would show up in the
    // written bytes.
    s.string(cap::exit_attribute_mode, "\x1b[m$<2>");
    return s;
}

// Order matters in the tests: install() and changes to env_ or sink_ come before choose(), which
// makes the facility from what they hold at that time.
class ColourFacility : public ::testing::Test {
  protected:
    void SetUp() override {
        auto dir = vesk_test::platform::temp_dir::create();
        ASSERT_TRUE(dir) << vesk_test::platform::debug_rendering(dir.err());
        // The directory comes out of a result that may hold an error, so the member is an optional
        // that is filled only after the check above.
        root_.emplace(std::move(dir).value());
        ASSERT_TRUE(vesk_test::platform::create_dir_all(root_->path() + "/empty"));
        // Searching only our own directories keeps the machine's database out.
        env_["TERMINFO"] = root_->path() + "/db";
        env_["TERMINFO_DIRS"] = root_->path() + "/empty";
    }

    void install(const std::string& name, const test_terminfo::entry_def& s) {
        // A database keeps each entry in a subdirectory named by its first letter: \"eight\" goes
        // to db/e/eight.
        const std::string dir = root_->path() + "/db/" + name.substr(0, 1);
        ASSERT_TRUE(vesk_test::platform::create_dir_all(dir));
        ASSERT_TRUE(vesk_test::platform::write_file(dir + "/" + name, test_terminfo::build(s)));
    }

    std::unique_ptr<vesk_test::platform::colour_facility> choose() {
        return vesk_test::platform::choose_colour_facility(
            [this](std::string_view name) -> std::optional<std::string> {
                const auto it = env_.find(std::string(name));
                // A name missing from the map reads as an unset variable, which is not the same as
                // an empty one.
                return it == env_.end() ? std::nullopt : std::optional<std::string>(it->second);
            },
            sink_);
    }

    // What one set_colour call writes.
    std::string colour_bytes(vesk_test::platform::colour_facility& facility, unsigned colour) {
        // Earlier output is dropped first, so the result holds the bytes of this call alone. The
        // call must report success even where a test expects no bytes, as for a colour out of
        // range.
        written_.clear();
        EXPECT_TRUE(facility.set_colour(colour));
        return std::exchange(written_, {});
    }

    std::string reset_bytes(vesk_test::platform::colour_facility& facility) {
        written_.clear();
        EXPECT_TRUE(facility.reset());
        return std::exchange(written_, {});
    }

    std::optional<vesk_test::platform::temp_dir> root_;
    std::map<std::string, std::string> env_;
    std::string written_;
    // Collects what a facility writes. A test can replace it to make writes fail.
    vesk_test::platform::byte_sink sink_ =
        [this](std::string_view bytes) -> vesk_test::platform::result<void> {
        written_ += bytes;
        return {};
    };
};

// The colour count is an exclusive bound: with 8 colours, 6 is written and 8 gives nothing; with
// 16, 15 is written and 16 gives nothing.
TEST_F(ColourFacility, DescriptionSetsColoursBelowItsColourCount) {
    install("eight", colour_terminal(8));
    install("sixteen", colour_terminal(16));
    env_["TERM"] = "eight";
    env_["MSYSCON"] = "mintty.exe";  // a found description wins over the fallback
    auto eight = choose();
    EXPECT_EQ(colour_bytes(*eight, 1), "\x1b[31m");
    EXPECT_EQ(colour_bytes(*eight, 6), "\x1b[36m");
    EXPECT_EQ(colour_bytes(*eight, 8), "");
    EXPECT_EQ(reset_bytes(*eight), "\x1b[m");  // the delay mark is dropped

    env_["TERM"] = "sixteen";
    auto sixteen = choose();
    // This description's setaf simply prints the number after "3".
    EXPECT_EQ(colour_bytes(*sixteen, 15), "\x1b[315m");
    EXPECT_EQ(colour_bytes(*sixteen, 16), "");
}

// Each description lacks just one of the three capabilities. That turns colours off, but the reset
// is still written, since it depends on none of them.
TEST_F(ColourFacility, ColourNeedsSetafSetabAndColours) {
    auto without_setab = colour_terminal(8);
    without_setab.strings[cap::set_a_background].reset();
    auto without_setaf = colour_terminal(8);
    without_setaf.strings[cap::set_a_foreground].reset();
    auto without_colours = colour_terminal(8);
    // A number of -1 marks the capability as absent in the compiled entry.
    without_colours.numbers[cap::colors] = -1;
    install("nosetab", without_setab);
    install("nosetaf", without_setaf);
    install("nocolors", without_colours);
    for (const char* name : {"nosetab", "nosetaf", "nocolors"}) {
        env_["TERM"] = name;
        auto facility = choose();
        EXPECT_EQ(colour_bytes(*facility, 1), "") << name;
        EXPECT_EQ(reset_bytes(*facility), "\x1b[m") << name;
    }
}

TEST_F(ColourFacility, ResetFallsBackFromSgr0ToSgrToOp) {
    // With all parameters 0 both attribute conditions fail and print nothing, and the %p9
    // condition takes its else branch. That leaves \"\\x1b[0m\" and \\017, and the delay mark is
    // dropped. This entry also has op, which shows that sgr is preferred.
    const std::string sgr = "\x1b[0%?%p1%p6%|%t;1%;%?%p2%t;4%;m%?%p9%t\016%e\017%;$<2>";
    test_terminfo::entry_def with_sgr;
    with_sgr.string(cap::set_attributes, sgr).string(cap::orig_pair, "\x1b[39;49m");
    test_terminfo::entry_def with_op;
    with_op.string(cap::orig_pair, "\x1b[39;49m");
    test_terminfo::entry_def with_none;
    // An unrelated string, so the entry exists and is found but offers no way to reset.
    with_none.string(0, "\t");
    install("sgr", with_sgr);
    install("op", with_op);
    install("none", with_none);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"sgr", "\x1b[0m\017"}, {"op", "\x1b[39;49m"}, {"none", ""}};
    for (const auto& [name, expected] : cases) {
        env_["TERM"] = name;
        auto facility = choose();
        EXPECT_EQ(reset_bytes(*facility), expected) << name;
    }
}

// The reset tells the two apart: the fallback writes \"\\x1b[0m\", while the installed
// descriptions of this fixture write \"\\x1b[m\".
TEST_F(ColourFacility, MinttyFallbackOnlyWhenNoDescriptionIsFound) {
    env_["TERM"] = "xterm-not-installed";
    env_["MSYSCON"] = "mintty.exe";
    auto mintty = choose();
    EXPECT_EQ(colour_bytes(*mintty, 0), "\x1b[30m");
    EXPECT_EQ(colour_bytes(*mintty, 2), "\x1b[32m");
    EXPECT_EQ(colour_bytes(*mintty, 7), "\x1b[37m");
    EXPECT_EQ(colour_bytes(*mintty, 8), "");  // an eight-colour description
    EXPECT_EQ(reset_bytes(*mintty), "\x1b[0m");
}

// The console facility never writes escape sequences (on POSIX it does nothing).
TEST_F(ColourFacility, OtherwiseTheConsoleWritesNoBytes) {
    // The third row shows that MSYSCON alone is not enough for the mintty fallback: TERM must be
    // set as well.
    const std::vector<std::map<std::string, std::string>> cases = {
        {{"TERM", "xterm-not-installed"}},
        {{"TERM", "xterm-not-installed"}, {"MSYSCON", "sh.exe"}},
        {{"MSYSCON", "mintty.exe"}},
        {},
    };
    // Installed although no row names it, so a facility that took any description it could find
    // would fail here.
    install("eight", colour_terminal(8));
    for (const auto& vars : cases) {
        // insert() leaves existing keys alone, so the values of the previous row have to go first.
        env_.erase("TERM");
        env_.erase("MSYSCON");
        env_.insert(vars.begin(), vars.end());
        auto facility = choose();
        EXPECT_EQ(colour_bytes(*facility, 2), "");
        EXPECT_EQ(reset_bytes(*facility), "");
    }
}

TEST_F(ColourFacility, WriteErrorsReachTheCaller) {
    install("eight", colour_terminal(8));
    env_["TERM"] = "eight";
    // Replaced before choose(), so the facility is built with the failing sink.
    sink_ = [](std::string_view) -> vesk_test::platform::result<void> {
        return vesk_test::platform::error{
            vesk_test::platform::error_kind::broken_pipe, 32, "Broken pipe", {}};
    };
    const auto facility = choose();
    const auto set = facility->set_colour(1);
    ASSERT_FALSE(set);
    // The kind has to arrive unchanged and not as some general failure. The reset must report its
    // own failed write too.
    EXPECT_EQ(set.err().kind, vesk_test::platform::error_kind::broken_pipe);
    EXPECT_FALSE(facility->reset());
}

// Terminal colours count red as 1 and blue as 4, console attributes the other way round, so bits 0
// and 2 trade places while green (2) and intensity (8) stay. Colour 3 (red and green) becomes 6,
// and 9 (intense red) becomes 0x0C. Only the low four bits of the original are replaced: 0xABCF
// with colour 2 gives 0xABC2.
TEST(ConsoleTextAttributes, ReplacesOnlyTheTextColourBits) {
    struct attribute_case {
        std::uint16_t original;
        unsigned colour;
        std::uint16_t expected;
    };
    const std::vector<attribute_case> cases = {
        {0x0007, 0, 0x0000},
        {0x0007, 1, 0x0004},
        {0x0007, 2, 0x0002},
        {0x0007, 3, 0x0006},
        {0x0007, 4, 0x0001},
        {0x0007, 5, 0x0005},
        {0x0007, 6, 0x0003},
        {0x0007, 7, 0x0007},
        {0x0007, 8, 0x0008},
        {0x0007, 9, 0x000C},
        {0x0007, 14, 0x000B},
        {0x0007, 15, 0x000F},
        // The background (blue here) and every higher bit stay as they were.
        {0x001F, 1, 0x0014},
        {0xABCF, 2, 0xABC2},
        // An intense original loses its intensity for a colour below 8.
        {0x000F, 2, 0x0002},
        // No console colour above 15.
        {0x0017, 16, 0x0017},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vesk_test::platform::console_text_attributes(c.original, c.colour), c.expected)
            << c.original << " " << c.colour;
    }
    EXPECT_EQ(vesk_test::platform::default_console_attributes, 0x0007);
}

}  // namespace
