// Tables, fixtures, exception checks, skips, cases added from data and the
// positions reports name, end to end through the public header's samples
// (tests/support/structure_sample and tests/support/own_main_sample.cpp).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "e2e/harness.hpp"
#include "platform/files/fs.hpp"

namespace {

using e2e::run;

// The paths as reports print them, relative to the source tree. To open the samples the tests use
// VESK_STRUCTURE_SAMPLE_DIR and VESK_OWN_MAIN_SAMPLE instead.
const std::string structure_dir = "tests/support/structure_sample/";
const std::string own_main_file = "tests/support/own_main_sample.cpp";

// The line (from 1) of `path` that holds `marker`, and the column (from 1) of
// `token` on it.
struct place {
    unsigned line = 0;
    unsigned column = 0;
};
// Finding positions by marker keeps line numbers out of the tests, so samples can be edited
// freely. The first line holding the marker wins, so a marker must not also occur on an earlier
// line of its file.
place place_of(const std::string& path, const std::string& marker, const std::string& token = "") {
    std::ifstream in(path);
    std::string line;
    for (unsigned number = 1; std::getline(in, line); ++number) {
        if (line.find(marker) != std::string::npos) {
            // A token found at index 4 gives column 5. With no token the column is 1, and 0 means
            // that the token is not on the marker's line.
            const std::size_t at = token.empty() ? 0 : line.find(token);
            return {number, static_cast<unsigned>(at == std::string::npos ? 0 : at + 1)};
        }
    }
    ADD_FAILURE() << "no " << marker << " in " << path;
    return {};
}

unsigned structure_line(const std::string& file, const std::string& marker) {
    return place_of(std::string(VESK_STRUCTURE_SAMPLE_DIR) + "/" + file, marker).line;
}

unsigned own_main_line(const std::string& marker) {
    return place_of(VESK_OWN_MAIN_SAMPLE, marker).line;
}

// "thread '<name>' (<id>) failed at <file>:<line>:<column>:" then `message`,
// as a pattern; `message` is a pattern too.
std::string report_pattern(const std::string& name, const std::string& file, unsigned line,
                           const std::string& message) {
    // Name and file go into the pattern unescaped, so a dot in "tables.cpp" matches any character.
    // The thread id may be any number; the column may be any number but must not be 0. The leading
    // newline ties the report to the start of a line.
    return "\nthread '" + name + "' \\(\\d+\\) failed at " + file + ":" + std::to_string(line) +
           ":[1-9]\\d*:\n" + message;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// ---- Tables

TEST(Tables, EveryRowIsACaseOfItsOwnInTheListing) {
    // "adds" is a filter on names, so the three rows are found through the table's name, and each
    // is counted as a test.
    const auto listing = run("structure_sample", {"--list", "adds"});
    EXPECT_EQ(listing.code, 0u);
    EXPECT_EQ(listing.out,
              "adds::negative: test\nadds::small: test\nadds::wrong: test\n\n"
              "3 tests, 0 benchmarks\n");
    const auto made = run("structure_sample", {"--list", "word_lengths"});
    EXPECT_EQ(made.out,
              "word_lengths::alarm: test\nword_lengths::bell: test\n\n"
              "2 tests, 0 benchmarks\n");
}

TEST(Tables, RowsPassAndFailOnTheirOwn) {
    // The wrong row must fail alone: the rows before it keep their ok, and the counts 2 passed and
    // 1 failed show that one failure does not end the table.
    const auto result = run("structure_sample", {"--test-threads", "1", "adds"});
    EXPECT_EQ(result.code, 101u);
    for (const char* line :
         {"test adds::negative ... ok\n", "test adds::small ... ok\n",
          "test adds::wrong ... FAILED\n", "test result: FAILED. 2 passed; 1 failed; 0 ignored;"}) {
        EXPECT_TRUE(contains(result.out, line)) << line << "\n" << result.out;
    }
    // The message is a pattern, so the plus signs of the checked expression are escaped. The line
    // comes from the marker beside the check, which all rows share.
    const std::regex report(report_pattern("adds::wrong", structure_dir + "tables.cpp",
                                           structure_line("tables.cpp", "marker: table check"),
                                           "check failed: row.a \\+ row.b == row.sum\n"));
    // Searched in this row's own section, so a report printed under another row's name would not
    // count.
    EXPECT_TRUE(std::regex_search(e2e::section_of(result.out, "adds::wrong"), report))
        << result.out;
}

TEST(Tables, OneRowRunsByItsExactName) {
    // The failing row is chosen first and a passing one next: the exit codes 101 and 0 show that a
    // row's result does not depend on the rest of its table.
    const auto wrong = run("structure_sample", {"--exact", "adds::wrong"});
    EXPECT_EQ(wrong.code, 101u);
    EXPECT_TRUE(contains(wrong.out, "running 1 test\n")) << wrong.out;
    const auto small = run("structure_sample", {"--exact", "adds::small"});
    EXPECT_EQ(small.code, 0u) << small.out;
    EXPECT_TRUE(contains(small.out, "running 1 test\n")) << small.out;
    // Rows of a range made by a call are kept alive for their cases.
    const auto words =
        run("structure_sample", {"--exact", "word_lengths::alarm", "word_lengths::bell"});
    EXPECT_EQ(words.code, 0u) << words.out;
    EXPECT_TRUE(contains(words.out, "test result: ok. 2 passed;")) << words.out;
}

TEST(Tables, AttributesApplyToEveryRow) {
    const auto result = run("structure_sample", {"--test-threads", "1", "slow_sums"});
    EXPECT_EQ(result.code, 0u);
    // The same labels as in the table that has a failing row, yet the run ends with 0, because the
    // ignore attribute and its reason reach each row.
    for (const char* label : {"small", "negative", "wrong"}) {
        const std::string line =
            std::string("test slow_sums::") + label + " ... ignored, too slow for every run\n";
        EXPECT_TRUE(contains(result.out, line)) << line << result.out;
    }
}

TEST(Tables, RowsRunInParallel) {
    // Two threads for just these two rows, so both can be running at the same time.
    const auto result =
        run("structure_sample", {"--test-threads", "2", "--exact", "meet::first", "meet::second"});
    EXPECT_EQ(result.code, 0u) << result.out;
    EXPECT_TRUE(contains(result.out, "test result: ok. 2 passed;")) << result.out;
}

TEST(Tables, AnEmptyOrRepeatedLabelStopsTheRunAtItsStart) {
    // Each message is used as a pattern. In "a,b,a" the label a comes twice; in "a,b\nc" the
    // second label is b, a newline and c, and the report shows it with the line break in it.
    const struct {
        const char* labels;
        const char* message;
    } cases[] = {
        {"a,,b", "table `labelled` has a row with an empty label\n"},
        {"a,b,a", "table `labelled` has two rows labelled `a`\n"},
        {"a,b\nc", "table `labelled` has a label that is not one line: `b\nc`\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.labels);
        // Listing and running must both refuse a bad table. The empty standard output checked
        // below shows that the refusal comes before the first line of a listing or a run.
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{}, std::vector<std::string>{"--list"}}) {
            const auto result = run("own_main_sample", args, {{"SAMPLE_TABLE_LABELS", c.labels}});
            EXPECT_EQ(result.code, 101u);
            EXPECT_EQ(result.out, "");
            // The thread is named main, not after a case, because the table is rejected before any
            // case starts. The position is the table's line in the sample.
            const std::regex report(
                report_pattern("main", own_main_file, own_main_line("marker: table"), c.message));
            EXPECT_TRUE(std::regex_search(result.err, report)) << result.err;
        }
    }
}

// ---- Cases added from the author's own main

TEST(AddCase, CasesFromDataAreListedBesideTheDeclaredOnes) {
    const auto listing = run("own_main_sample", {"--list"});
    EXPECT_EQ(listing.code, 0u) << listing.err;
    // Declared cases, cases added from data and table rows come in one list ordered by name: 1 + 1
    // + 6 + 2 = 10.
    EXPECT_EQ(listing.out,
              "adds_too_late: test\n"
              "declared_case: test\n"
              "from_data::alpha.txt: test\n"
              "from_data::beta.txt: test\n"
              "from_data::expected_failure: test\n"
              "from_data::fails: test\n"
              "from_data::ignored: test\n"
              "from_data::move_only: test\n"
              "labelled::first: test\n"
              "labelled::second: test\n"
              "\n"
              "10 tests, 0 benchmarks\n");
}

TEST(AddCase, CasesFromDataRunWithTheirAttributes) {
    const auto result = run("own_main_sample", {"--test-threads", "1"});
    EXPECT_EQ(result.code, 101u);
    // The totals cover all ten cases. Passed are declared_case, four of from_data (alpha.txt,
    // beta.txt, expected_failure and move_only) and both labelled rows, which makes 7;
    // from_data::fails and adds_too_late fail, and one is ignored.
    for (const char* line : {"test declared_case ... ok\n", "test from_data::alpha.txt ... ok\n",
                             "test from_data::beta.txt ... ok\n",
                             "test from_data::expected_failure - must fail ... ok\n",
                             "test from_data::fails ... FAILED\n",
                             "test from_data::ignored ... ignored, no data today\n",
                             "test from_data::move_only ... ok\n", "test labelled::first ... ok\n",
                             "test adds_too_late ... FAILED\n",
                             "test result: FAILED. 7 passed; 2 failed; 1 ignored;"}) {
        EXPECT_TRUE(contains(result.out, line)) << line << "\n" << result.out;
    }
    const std::regex failed(report_pattern("from_data::fails", own_main_file,
                                           own_main_line("marker: data case failure"),
                                           "the data did not parse\n"));
    EXPECT_TRUE(std::regex_search(result.out, failed)) << result.out;
    // Adding a case while cases already run fails the case that tried it, at the line of its call,
    // and the run goes on. The pattern ends without a newline, so the message may say more after
    // these words.
    const std::regex late(report_pattern("adds_too_late", own_main_file,
                                         own_main_line("marker: late add_case"),
                                         "add_case\\(\"too_late\"\\) was called after run_main"));
    EXPECT_TRUE(std::regex_search(result.out, late)) << result.out;
    // A case added from data can be chosen by its exact name, just as a declared one can.
    const auto one = run("own_main_sample", {"--exact", "from_data::beta.txt"});
    EXPECT_EQ(one.code, 0u);
    EXPECT_TRUE(contains(one.out, "running 1 test\n")) << one.out;
}

TEST(AddCase, TwoCasesOfOneNameStopTheRunNamingBothDeclarations) {
    // Each row has two places to find in the sample: where the name is first taken and where it is
    // taken again. For the data case the first marker is the text of the add_case call itself.
    const struct {
        const char* which;
        const char* name;
        const char* first_marker;
        const char* second_marker;
    } cases[] = {
        {"data", "from_data::beta.txt", "vesk_test::add_case(\"from_data::\" + file",
         "marker: duplicate data case"},
        {"declared", "declared_case", "marker: declared case", "marker: duplicate declared case"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.which);
        const auto result = run("own_main_sample", {}, {{"SAMPLE_DUPLICATE", c.which}});
        EXPECT_EQ(result.code, 101u);
        EXPECT_EQ(result.out, "");
        const unsigned first = own_main_line(c.first_marker);
        const unsigned second = own_main_line(c.second_marker);
        // A plain string and not a pattern: it is compared with contains, so the dots and brackets
        // in it stand for themselves.
        const std::string message = std::string("two cases are named `") + c.name +
                                    "`: declared at " + own_main_file + ":" +
                                    std::to_string(first) + " and at " + own_main_file + ":" +
                                    std::to_string(second) + "\n";
        EXPECT_TRUE(contains(result.err, message)) << message << result.err;
        // The report is placed at the second declaration, the one that repeats the name, while its
        // message gives both. It comes from the main thread, whose id is 1.
        EXPECT_TRUE(contains(result.err, "\nthread 'main' (1) failed at " + own_main_file + ":" +
                                             std::to_string(second) + ":"))
            << result.err;
    }
}

TEST(AddCase, ANameThatIsNotOneLineStopsTheRunAtItsStart) {
    // The message shows a name of two lines as it is, with its line break, so the expected text
    // breaks at the same place.
    const struct {
        const char* which;
        const char* marker;
        const char* message;
    } cases[] = {
        {"empty", "marker: empty name", "add_case was given a case name that is empty\n"},
        {"lines", "marker: name of two lines",
         "add_case was given a case name that is not one line: two\nlines\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.which);
        // Even a listing is refused, and nothing reaches standard output, so a tool that reads the
        // list never sees a broken name.
        const auto result = run("own_main_sample", {"--list"}, {{"SAMPLE_BAD_NAME", c.which}});
        EXPECT_EQ(result.code, 101u);
        EXPECT_EQ(result.out, "");
        const std::regex report(
            report_pattern("main", own_main_file, own_main_line(c.marker), c.message));
        EXPECT_TRUE(std::regex_search(result.err, report)) << result.err;
    }
}

// ---- Fixtures

TEST(Fixtures, TheBodySeesTheFixtureBetweenSetUpAndTearDown) {
    // The case passes, so its output is asked for with --show-output; the order of set-up and
    // tear-down is then read from what the fixture printed.
    const auto result =
        run("structure_sample", {"--show-output", "--exact", "fixture_members_are_seen"});
    EXPECT_EQ(result.code, 0u) << result.out;
    // A match at position 0 followed by an empty line means that these two lines are all the case
    // printed: set-up ran once, then tear-down, with nothing between them.
    EXPECT_EQ(e2e::section_of(result.out, "fixture_members_are_seen")
                  .rfind("set-up\ntear-down of 8\n\n", 0),
              0u)
        << result.out;
}

TEST(Fixtures, TearDownRunsWhenTheBodyFails) {
    const auto result = run("structure_sample", {"--exact", "fixture_torn_down_after_failure"});
    EXPECT_EQ(result.code, 101u);
    const std::string section = e2e::section_of(result.out, "fixture_torn_down_after_failure");
    // Checks the order set-up, failure, tear-down. The report's pattern begins with its own
    // newline, so a blank line follows "set-up". A dot does not match a newline in these patterns,
    // so (.|\n)* is needed to pass over the lines before the tear-down.
    const std::regex expected(
        "^set-up\n" +
        report_pattern("fixture_torn_down_after_failure", structure_dir + "fixtures.cpp",
                       structure_line("fixtures.cpp", "marker: fixture failure"),
                       "the alarm did not ring\n") +
        "(.|\n)*tear-down of 9\n");
    EXPECT_TRUE(std::regex_search(section, expected)) << section;
}

TEST(Fixtures, TakeAttributes) {
    // The ignored fixture case gives exit code 0 and shows its reason in the same form as an
    // ignored table row does.
    const auto result = run("structure_sample", {"--exact", "fixture_ignored"});
    EXPECT_EQ(result.code, 0u);
    EXPECT_TRUE(contains(result.out, "test fixture_ignored ... ignored, no clock here\n"))
        << result.out;
}

// ---- Exception checks

TEST(ThrowsChecks, PassWhenTheExpressionThrowsAsExpected) {
    const auto result = run("structure_sample", {"--exact", "throws_checks_pass"});
    EXPECT_EQ(result.code, 0u) << result.out;
}

TEST(ThrowsChecks, FailuresNameTheExpressionAndWhatCame) {
    // Two filters are needed: "nothrow_threw" does not contain "throws", so the first one alone
    // would leave it out. Passing cases that match run as well, which does no harm as each failure
    // is looked up by its name.
    const auto result = run("structure_sample", {"--test-threads", "1", "throws", "nothrow"});
    EXPECT_EQ(result.code, 101u);
    // Brackets are escaped because the messages are patterns. The rows cover what can come out of
    // an expression: nothing, a standard exception, shown with its type and text, and a value of
    // another type, for which just the type is given.
    const struct {
        const char* name;
        const char* marker;
        const char* message;
    } failures[] = {
        {"throws_nothing_thrown", "marker: throws nothing",
         "check failed: parse_digit\\(\"7\"\\) throws\nnothing was thrown\n"},
        {"throws_as_nothing_thrown", "marker: as nothing",
         "check failed: parse_digit\\(\"7\"\\) throws std::invalid_argument\n"
         "nothing was thrown\n"},
        {"throws_as_other_type", "marker: as other",
         "check failed: parse_digit\\(\"x\"\\) throws std::invalid_argument\n"
         "thrown instead: std::out_of_range: not a digit: x\n"},
        {"throws_as_non_standard", "marker: as non-standard",
         "check failed: throws_int\\(\\) throws std::exception\n"
         "thrown instead: a value of type `int`\n"},
        {"nothrow_threw", "marker: nothrow",
         "check failed: parse_digit\\(\"12\"\\) throws nothing\n"
         "thrown: std::invalid_argument: not one character: 12\n"},
    };
    // Each report must be in the section of its own case and at the line of its own check, so two
    // failures with swapped messages would not pass.
    for (const auto& f : failures) {
        const std::regex report(report_pattern(f.name, structure_dir + "throws.cpp",
                                               structure_line("throws.cpp", f.marker), f.message));
        EXPECT_TRUE(std::regex_search(e2e::section_of(result.out, f.name), report))
            << f.name << "\n"
            << result.out;
    }
}

TEST(ThrowsChecks, AFailedCheckInsideTheExpressionIsTheCasesFailure) {
    const auto result = run("structure_sample", {"--test-threads", "1", "lets_failures_through"});
    EXPECT_EQ(result.code, 101u);
    EXPECT_TRUE(contains(result.out, "test result: FAILED. 0 passed; 3 failed;")) << result.out;
    for (const char* name : {"throws_lets_failures_through", "throws_as_lets_failures_through",
                             "nothrow_lets_failures_through"}) {
        const std::string section = e2e::section_of(result.out, name);
        // All three expect the same marker: the report belongs to the check that failed inside the
        // expression, not to the check for exceptions around it.
        const std::regex report(report_pattern(name, structure_dir + "throws.cpp",
                                               structure_line("throws.cpp", "marker: check inside"),
                                               "check failed: parse_digit\\(\"4\"\\) == 5\n"));
        EXPECT_TRUE(std::regex_search(section, report)) << name << "\n" << section;
        // The failure must not be described as an exception that the outer check caught. The names
        // hold "throws" and "nothrow" but not "thrown", so a name cannot trip this.
        EXPECT_FALSE(contains(section, "thrown")) << name << "\n" << section;
    }
}

// ---- Skips

struct report_form {
    // Used in the trace alone, to tell which form a failed comparison belongs to.
    const char* what;
    std::vector<std::string> args;
    e2e::env_list env;
};

std::vector<report_form> report_forms(const std::string& log_path) {
    // Goes with the forms that pass -Z unstable-options; the other forms run without it.
    const e2e::env_list devbuild = {{"VESK_TEST_DEVBUILD", "1"}};
    return {
        {"pretty", {}, {}},
        {"pretty, one thread", {"--test-threads", "1"}, {}},
        {"pretty with times", {"-Z", "unstable-options", "--report-time"}, devbuild},
        {"pretty with output", {"--show-output"}, {}},
        {"terse", {"-q"}, {}},
        {"json", {"-Z", "unstable-options", "--format", "json"}, devbuild},
        {"json with times and output",
         {"-Z", "unstable-options", "--format", "json", "--report-time", "--show-output"},
         devbuild},
        {"junit", {"-Z", "unstable-options", "--format", "junit"}, devbuild},
        {"log file", {"--logfile", log_path}, {}},
    };
}

// What the log file holds; "" when there is none.
std::string log_text(const std::string& path) {
    // A missing file is normal here: all forms but the last write no log, and both runs of a pair
    // then compare as empty text.
    auto text = vesk_test::platform::read_file(path);
    return text ? std::move(text).value() : "";
}

// A case's report with its name replaced, so that two cases' reports compare.
std::string renamed(std::string text, const std::string& from, const std::string& to) {
    // The search goes on behind the inserted text, so a replacement that contains the old name
    // would not be replaced again without end. The old name must not be empty.
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    // Two runs do not take the same time, so the durations are made equal too; otherwise the forms
    // that print times would differ at random.
    return e2e::normalise_exec_times(e2e::normalise_durations(std::move(text)));
}

TEST(Skip, ASkippedCaseReportsExactlyAsAnIgnoredOne) {
    // Three skipping cases share one ignored partner. The case that prints before it skips must
    // still match a case that never ran, so its output may not appear in a report, not even with
    // --show-output.
    const struct {
        const char* skipping;
        const char* ignored;
    } pairs[] = {
        {"skip_with_reason", "ignore_with_reason"},
        {"skip_plain", "ignore_plain"},
        {"skip_after_output", "ignore_with_reason"},
        {"skip_through_handler", "ignore_with_reason"},
    };
    e2e::scratch_dir dir;
    // One path serves all runs, which is why it is cleared before each of them.
    const std::string log_path = dir.file("cases.log");
    for (const auto& pair : pairs) {
        for (const report_form& form : report_forms(log_path)) {
            SCOPED_TRACE(std::string(pair.skipping) + ", " + form.what);
            std::vector<std::string> args = form.args;
            // The case's name has to be the last argument: the second run replaces args.back() and
            // keeps the rest, so the two command lines differ in the name alone.
            args.insert(args.end(), {"--exact", pair.skipping});
            // Without this, a form that writes no log would read the one left by an earlier run.
            std::filesystem::remove(vesk_test::platform::to_path(log_path));
            const auto skipped = run("structure_sample", args, form.env);
            const std::string skipped_log = log_text(log_path);
            // Removed again between the two runs, so the ignored case cannot be compared with the
            // log of the skipped one.
            std::filesystem::remove(vesk_test::platform::to_path(log_path));
            args.back() = pair.ignored;
            const auto ignored = run("structure_sample", args, form.env);
            const std::string ignored_log = log_text(log_path);
            // Equal codes alone would also hold if both runs failed, so one of them is checked
            // against 0 as well.
            EXPECT_EQ(skipped.code, 0u);
            EXPECT_EQ(skipped.code, ignored.code);
            EXPECT_EQ(renamed(skipped.out, pair.skipping, "NAME"),
                      renamed(ignored.out, pair.ignored, "NAME"));
            EXPECT_EQ(skipped.err, ignored.err);
            EXPECT_EQ(renamed(skipped_log, pair.skipping, "NAME"),
                      renamed(ignored_log, pair.ignored, "NAME"));
        }
    }
}

TEST(Skip, TheReasonShowsWhereAnIgnoreMessageShows) {
    const auto pretty = run("structure_sample", {"--exact", "skip_with_reason"});
    EXPECT_TRUE(contains(pretty.out, "test skip_with_reason ... ignored, needs a real clock\n"))
        << pretty.out;
    const auto terse = run("structure_sample", {"-q", "--exact", "skip_with_reason"});
    EXPECT_TRUE(
        contains(terse.out, "\ntest: skip_with_reason, ignore_message: needs a real clock\n"))
        << terse.out;
    // Four skipped cases and one ignored case share a single count, 5 ignored, and a run in which
    // nothing passed still ends as ok with code 0.
    const auto counted =
        run("structure_sample", {"--exact", "skip_with_reason", "skip_plain", "skip_after_output",
                                 "skip_through_handler", "ignore_plain"});
    EXPECT_EQ(counted.code, 0u);
    EXPECT_TRUE(contains(counted.out, "test result: ok. 0 passed; 0 failed; 5 ignored;"))
        << counted.out;
}

TEST(Skip, ACaseThatFailedBeforeItSkippedStaysFailed) {
    // A skip cannot hide a failure recorded before it: the case stays FAILED, its section shows
    // the failed expectation, and the reason for the skip is not printed at all.
    const auto result = run("structure_sample", {"--exact", "skip_after_failed_expectation"});
    EXPECT_EQ(result.code, 101u);
    EXPECT_TRUE(contains(result.out, "test skip_after_failed_expectation ... FAILED\n"))
        << result.out;
    EXPECT_TRUE(contains(e2e::section_of(result.out, "skip_after_failed_expectation"),
                         "check failed: 1 + 1 == 3\n"))
        << result.out;
    EXPECT_FALSE(contains(result.out, "needs a real clock")) << result.out;
}

// ---- Positions

TEST(Positions, AnEscapingExceptionIsPlacedAtTheCasesDeclaration) {
    const auto result = run("structure_sample", {"--test-threads", "1", "escaping_"});
    EXPECT_EQ(result.code, 101u);
    // The real path, used to find the markers; the reports are expected to name the shorter path
    // from structure_dir.
    const std::string file = std::string(VESK_STRUCTURE_SAMPLE_DIR) + "/positions.cpp";
    const struct {
        const char* name;
        const char* marker;
        const char* message;
    } cases[] = {
        {"escaping_standard_exception", "marker: standard exception case", "the clock broke\n"},
        {"escaping_other_exception", "marker: other exception case",
         "a value of type `int` was thrown\n"},
    };
    for (const auto& c : cases) {
        // The name of the case is the token, so the expected column is where that name starts on
        // the line that declares it.
        const place declared = place_of(file, c.marker, c.name);
        const std::string expected = "\nthread '" + std::string(c.name) + "' (" + "2" +
                                     ") failed at " + structure_dir +
                                     "positions.cpp:" + std::to_string(declared.line) + ":" +
                                     std::to_string(declared.column) + ":\n" + c.message;
        const std::string section = e2e::section_of(result.out, c.name);
        // Compared from ") failed at " on, which leaves out the thread's name and its id; the 2
        // put into the expected text therefore plays no part in the result.
        EXPECT_TRUE(contains(section, expected.substr(expected.find(") failed at "))))
            << expected << "\n"
            << section;
        // An exception that escapes has no line of a check to report. The position must then be
        // the author's declaration and not a place in the runner's own sources.
        EXPECT_FALSE(contains(section, "runner/")) << section;
    }
}

TEST(Positions, AToolNothingNamesFailsAtTheAuthorsLineSayingHowToNameIt) {
    const auto result = run("structure_sample", {"--exact", "tool_nobody_names"});
    EXPECT_EQ(result.code, 101u);
    const std::string section = e2e::section_of(result.out, "tool_nobody_names");
    // The tool's path depends on where the samples were built, so .* stands for it. The rest is
    // fixed: which variable was looked up, that it is unset, and the help that says how to set it.
    const std::regex report(report_pattern(
        "tool_nobody_names", structure_dir + "positions.cpp",
        structure_line("positions.cpp", "marker: tool lookup"),
        "nothing names the tool `tool_nobody_builds`: `VESK_BIN_EXE_tool_nobody_builds` is unset "
        "and .*tool_nobody_builds.* does not exist\nhelp: set `VESK_BIN_EXE_tool_nobody_builds` "
        "to the tool's path"));
    EXPECT_TRUE(std::regex_search(section, report)) << section;
    EXPECT_FALSE(contains(section, "unit test")) << section;
    // The same case with another tool named in the environment: the report then lists the names it
    // did find, here "other_tool", cut from VESK_BIN_EXE_other_tool.
    const auto named = run("structure_sample", {"--exact", "tool_nobody_names"},
                           {{"VESK_BIN_EXE_other_tool", "x"}});
    EXPECT_TRUE(contains(named.out, "note: the environment names these tools: \"other_tool\"\n"))
        << named.out;
}

TEST(Positions, AFailedCheckNamesItsColumn) {
    const auto result = run("structure_sample", {"--exact", "check_column"});
    EXPECT_EQ(result.code, 101u);
    // The expected column is where VESK_CHECK starts: after four spaces of indentation that is 5.
    // Unlike report_pattern, which takes any column above 0, this compares the exact number.
    const place check = place_of(std::string(VESK_STRUCTURE_SAMPLE_DIR) + "/positions.cpp",
                                 "marker: column check", "VESK_CHECK");
    EXPECT_TRUE(contains(result.out, "failed at " + structure_dir +
                                         "positions.cpp:" + std::to_string(check.line) + ":" +
                                         std::to_string(check.column) + ":\n"))
        << result.out;
}

}  // namespace
