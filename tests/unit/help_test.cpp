// The help listing: option rows, description re-flow and the whole text.
#include <gtest/gtest.h>

#include "platform/files/fs.hpp"
#include "runner/options/help.hpp"
#include "runner/options/option_table.hpp"
#include "runner/options/options.hpp"
#include "runner/options/settings.hpp"

namespace {

using vesk_test::runner::option_id;

std::string blanks(std::size_t n) {
    return std::string(n, ' ');
}

// An option, given by its position in the option table, and its complete row without a final line
// break.
struct row_case {
    option_id id;
    std::string expected;
};

TEST(HelpRow, LaysOutTheWorkedExamples) {
    // Descriptions start after 24 characters, so each continued line is a line break and 24
    // blanks.
    const std::string indent = "\n" + blanks(24);
    // Rows too long for the column differ in their ending: a plain flag keeps the blank after its
    // name, while one with a value, such as --color, breaks right after the value.
    const std::vector<row_case> cases = {
        // 18 characters, padded to the description column.
        {vesk_test::runner::opt_ignored, "        --ignored       Run only ignored tests"},
        // 26 characters: the description moves to the next line.
        {vesk_test::runner::opt_include_ignored,
         "        --include-ignored " + indent + "Run ignored and not ignored tests"},
        {vesk_test::runner::opt_help, "    -h, --help          Display this message"},
        {vesk_test::runner::opt_logfile,
         "        --logfile PATH  Write logs to the specified file (deprecated)"},
        // First line ends at "allow" (47 characters); "printing" would pass 54.
        {vesk_test::runner::opt_no_capture,
         "        --no-capture    don't capture stdout/stderr of each task, allow" + indent +
             "printing directly"},
        // No long name: one blank after the letter, 23 characters.
        {vesk_test::runner::opt_unstable_z,
         "    -Z unstable-options Enable flags accepted only on the development "
         "build:" +
             indent + "unstable-options = Allow use of experimental features"},
        {vesk_test::runner::opt_color,
         "        --color auto|always|never" + indent + "Configure coloring of output:" + indent +
             "auto = colorize if stdout is a tty and tests are run" + indent +
             "on serially (default);" + indent + "always = always colorize output;" + indent +
             "never = never colorize output;"},
        {vesk_test::runner::opt_skip,
         "        --skip FILTER   Skip tests whose names contain FILTER (this flag can" + indent +
             "be used multiple times)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vesk_test::runner::help_row(vesk_test::runner::option_table()[c.id]), c.expected)
            << c.id;
    }
}

TEST(ReflowDescription, FillsGreedilyPerSourceLine) {
    using lines = std::vector<std::string>;
    // A line of exactly the width is kept; one more character breaks it.
    EXPECT_EQ(vesk_test::runner::reflow_description("aaaa bbbb", 9), (lines{"aaaa bbbb"}));
    // These are 10 characters against a width of 9, so the second word moves down whole; words are
    // never split.
    EXPECT_EQ(vesk_test::runner::reflow_description("aaaa bbbbb", 9), (lines{"aaaa", "bbbbb"}));
    // A first word longer than the width is taken whole.
    EXPECT_EQ(vesk_test::runner::reflow_description("abcdefghijkl x", 5),
              (lines{"abcdefghijkl", "x"}));
    // Source lines always start a new line; empty ones and indentation vanish,
    // a carriage return before a line break is dropped.
    EXPECT_EQ(vesk_test::runner::reflow_description("  one\r\n\n\t  two   three  \n\n"),
              (lines{"one", "two three"}));
    // Text of nothing but blanks gives no lines at all, not one empty line.
    EXPECT_EQ(vesk_test::runner::reflow_description(" \n "), lines{});
}

// The whole text has to match the file exactly, so a change to an option, its description or the
// layout needs the same change there.
TEST(HelpText, MatchesTheGoldenFile) {
    const auto golden = vesk_test::platform::read_file(std::string(VESK_GOLDEN_DIR) + "/help.txt");
    // The value is read below, so a file that cannot be read has to end the test here.
    ASSERT_TRUE(golden.ok());
    EXPECT_EQ(vesk_test::runner::help_text("new_alarm_intake"), golden.value());
}

// The usage line repeats the name unchanged, with its directory, blanks and extension. Only the
// beginning of the text is compared, which also fixes the blank line before the options.
TEST(HelpText, KeepsTheProgramNameAsGiven) {
    const std::string text = vesk_test::runner::help_text("C:\\my tools\\suite one.exe");
    EXPECT_TRUE(
        text.starts_with("Usage: C:\\my tools\\suite one.exe [OPTIONS] [FILTERS...]\n\n"
                         "Options:\n    "))
        << text;
}

TEST(HelpText, ListsEveryOptionButNocaptureInTableOrder) {
    const std::string text = vesk_test::runner::help_text("p");
    // Each search starts where the last name was found, so an option listed out of table order is
    // not found and fails the test.
    std::size_t at = 0;
    for (std::size_t id = 0; id < vesk_test::runner::listed_option_count; ++id) {
        const auto& entry_def = vesk_test::runner::option_table()[id];
        // An option with only a letter is looked for by that letter. The blank after a long name
        // keeps it from matching the beginning of a longer one.
        const std::string name = entry_def.long_name.empty()
                                     ? std::string("-") + entry_def.short_letter
                                     : "--" + std::string(entry_def.long_name) + " ";
        const auto found = text.find(name, at);
        ASSERT_NE(found, std::string::npos) << name;
        at = found;
    }
    // The spelling with a second hyphen, --no-capture, is listed and does not match this search.
    EXPECT_EQ(text.find("--nocapture"), std::string::npos);
}

// The names come from the runner's constants and must stand between backquotes, so renaming a
// variable without the help following it fails here.
TEST(HelpText, NamesTheTimeLimitVariablesTheParserReads) {
    const std::string text = vesk_test::runner::help_text("p");
    for (const auto variable :
         {vesk_test::runner::unit_time_variable, vesk_test::runner::integration_time_variable,
          vesk_test::runner::doc_example_time_variable}) {
        EXPECT_NE(text.find("`" + std::string(variable) + "`"), std::string::npos) << variable;
    }
}

}  // namespace
