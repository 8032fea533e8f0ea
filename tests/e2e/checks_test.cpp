// What failed checks show and how they fail a case, end to end through the
// checks sample (cases written on the public header): operands, messages,
// line diffs, expectations, failures a body cannot swallow, helper threads,
// golden files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "e2e/harness.hpp"
#include "platform/files/fs.hpp"
#include "platform/system/env.hpp"

namespace {

using e2e::run;
using e2e::section_of;

// The whole run but the two cases that need to run side by side.
const e2e::outcome& sequential_run() {
    // A function-local static is set up once, on the first call, so the tests that use it share
    // one run and must not depend on each other's order. One case thread keeps the cases from
    // mixing. The golden case is skipped as well: this run names no golden directory, and without
    // one that case fails.
    static const e2e::outcome result =
        run("checks_sample", {"--test-threads", "1", "--skip", "two_running", "--skip", "golden"});
    return result;
}

// Reads the shared run only. A test that starts a run of its own has to pass that run's output to
// section_of instead.
std::string section(const std::string& name) {
    return section_of(sequential_run().out, name);
}

// An exact match of bytes, so a part that begins and ends with a line break also pins where its
// lines start and stop.
bool holds(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The rows also fix how values are written: a tab, a quote, a backslash and the byte 1 show as
// escapes, and a range shows in brackets. In the template row the comma inside std::pair<char,
// char> must not split the condition; its operands are the sizes 4 and 2.
TEST(Checks, AFailedComparisonShowsBothOperandsAndTheMessage) {
    const struct {
        const char* name;
        const char* shown;
    } rows[] = {
        {"values_of_a_comparison", "\ncheck failed: code == 0\n  left: 3\n right: 0\n"},
        {"values_and_a_message",
         "\ncheck failed: code == 0\n  left: 3\n right: 0\nthe tool should succeed\n"},
        {"values_with_a_template_and_a_message",
         "\ncheck failed: sizeof(int) == sizeof(std::pair<char, char>)\n  left: 4\n right: 2\n"
         "sizes\n"},
        {"values_of_texts",
         "check failed: said == \"plain\"\n"
         "  left: \"tab\\there \\\"quoted\\\" back\\\\slash\\x01\"\n"
         " right: \"plain\"\n"},
        {"values_of_a_range",
         "check failed: got == std::vector<int>{1, 2}\n  left: [1, 2, 3]\n right: [1, 2]\n"},
    };
    for (const auto& row : rows) {
        // EXPECT rather than ASSERT, so one wrong row does not hide the rows after it.
        EXPECT_TRUE(holds(section(row.name), row.shown)) << row.name << "\n" << section(row.name);
    }
}

TEST(Checks, TwoTextsOnSeveralLinesShowALineDiff) {
    const struct {
        const char* name;
        const char* diff;
    } rows[] = {
        {"text_diff_of_lines",
         "diff (- left, + right):\n@@ 5 unchanged lines @@\n six\n seven\n eight\n-nine\n+NINE\n"
         " ten\n"},
        {"text_diff_of_a_missing_final_line_break",
         "diff (- left, + right):\n-alarm set\n+alarm set\n\\ no line break at the end\n"
         "note: the left text ends with a line break, the right does not\n"},
        {"text_diff_of_line_breaks",
         "-alarm\\r\n-set\\r\n+alarm\n+set\n"
         "note: the line breaks differ: \\r\\n in the left text, \\n in the right\n"},
    };
    for (const auto& row : rows) {
        EXPECT_TRUE(holds(section(row.name), row.diff)) << row.name << "\n" << section(row.name);
    }
}

TEST(Checks, ExpectationsLetTheBodyGoOnAndFailTheCase) {
    const std::string& out = sequential_run().out;
    EXPECT_TRUE(holds(out, "test expectations_go_on ... FAILED\n")) << out;
    const std::string going_on = section("expectations_go_on");
    // Positions in the section stand for the order of events: each expectation's report must come
    // before the line the body prints after it.
    const std::size_t first =
        going_on.find("check failed: hours == 3\n  left: 2\n right: 3\nfirst\n");
    const std::size_t after_first = going_on.find("after the first expectation\n");
    const std::size_t second =
        going_on.find("check failed: hours > 5\n  left: 2\n right: 5\nsecond\n");
    const std::size_t after_second = going_on.find("after the second expectation\n");
    // A text that is not found gives npos, the largest size_t. Nothing is greater than npos, so
    // the chain breaks if any of the first three is missing. If only the last is missing, second <
    // npos would still hold, hence the separate test for it.
    EXPECT_TRUE(first < after_first && after_first < second && second < after_second &&
                after_second != std::string::npos)
        << going_on;

    // The expectation is reported and the body goes on to the check, which is reported too and
    // ends the body, so the line after it must not appear.
    const std::string ended = section("expectation_then_ending_check");
    EXPECT_TRUE(holds(ended, "check failed: 1 + 1 == 3\n")) << ended;
    EXPECT_TRUE(holds(ended, "check failed: 2 + 2 == 5\n")) << ended;
    EXPECT_FALSE(holds(ended, "never printed")) << ended;

    // A must-fail case turns the verdict round: the failed expectation is the failure it asks for,
    // so the line ends in ok.
    EXPECT_TRUE(holds(out, "test expected_failure_of_a_later_expectation - must fail ... ok\n"))
        << out;
}

// Both the verdict and the report are checked, because a failure that was known only by its
// exception would vanish in the body's catch and the case would show ok.
TEST(Checks, ACatchInTheBodyCannotTurnAFailureIntoAPass) {
    const std::string& out = sequential_run().out;
    EXPECT_TRUE(holds(out, "test swallowed_check ... FAILED\n")) << out;
    EXPECT_TRUE(holds(section("swallowed_check"), "check failed: 1 + 1 == 3\n"));
    EXPECT_TRUE(holds(out, "test swallowed_fail ... FAILED\n")) << out;
    EXPECT_TRUE(holds(section("swallowed_fail"), "the alarm did not ring\n"));
}

TEST(Checks, AFailureOnAHelperThreadFailsTheCaseItWasHanded) {
    const std::string& out = sequential_run().out;
    EXPECT_TRUE(holds(out, "test thread_handed_the_case ... FAILED\n")) << out;
    const std::string handed = section("thread_handed_the_case");
    // Only the text up to the bracket is matched, as the thread's number after it is not fixed.
    EXPECT_TRUE(holds(handed, "thread '<unnamed>' (")) << handed;
    EXPECT_TRUE(holds(handed, "check failed: 6 * 7 == 41\n  left: 42\n right: 41\n")) << handed;
    // The check did not throw out of the thread's function.
    EXPECT_TRUE(holds(handed, "worker went on: yes\n")) << handed;

    EXPECT_TRUE(holds(out, "test thread_in_this_case ... FAILED\n")) << out;
    // The contrast to the case above: here the failure does end the helper's work, so the worker
    // reports "no" where the handed thread reports "yes".
    const std::string in_case = section("thread_in_this_case");
    EXPECT_TRUE(holds(in_case, "the helper gave up\n")) << in_case;
    EXPECT_TRUE(holds(in_case, "worker went on: no\n")) << in_case;
}

// A golden file and death checks on a thread handed the case with
// case_scope fail the case and let the thread go on, as VESK_CHECK does: no
// check ends the run there. A death check's statement runs on that thread
// in the process started again.
TEST(Checks, EveryCheckOnAHandedThreadFailsTheCaseAndLetsTheThreadGoOn) {
    const std::string& out = sequential_run().out;
    EXPECT_TRUE(holds(out, "test thread_handed_other_checks ... FAILED\n")) << out;
    const std::string handed = section("thread_handed_other_checks");
    // The shared run has no golden directory, yet the complaint is about the name: the name is
    // judged before a directory is looked for.
    EXPECT_TRUE(holds(handed,
                      "check_golden(\"../outside.txt\"): not a golden name: it has a "
                      "`..` part"))
        << handed;
    // A statement that ends normally has not died, so the check fails, and what the child wrote to
    // standard error is quoted in the report.
    EXPECT_TRUE(holds(handed,
                      "check failed: VESK_CHECK_DEATH(std::fputs(\"helper still here\\n\", "
                      "stderr), \"\")\nthe statement ended normally\n"
                      "standard error of the child:\nhelper still here\n"))
        << handed;
    // The death check that held failed nothing.
    EXPECT_FALSE(holds(handed, "helper gives up")) << handed;
    EXPECT_TRUE(holds(handed, "worker went on: yes\n")) << handed;
    // A run cut short inside the case would have printed no summary line.
    EXPECT_TRUE(holds(out, "\ntest result: FAILED.")) << out;
}

// A statement that exits with any status but 0 dies, whatever the number.
TEST(Checks, ADeathStatementThatExitsWithAnyOtherStatusThanZeroDies) {
    const std::string& out = sequential_run().out;
    EXPECT_TRUE(holds(out, "test death_by_any_exit_status ... ok\n"))
        << section("death_by_any_exit_status");
}

// A case that reaches its death checks in another order when run again
// fails them saying so, rather than running another check's statement.
TEST(Checks, ADeathCheckRunAgainFailsWhenTheCaseReachesAnotherOneFirst) {
    const e2e::scratch_dir scratch;
    // The path lies in a new scratch directory, so no file from an earlier run can be there when
    // the case starts.
    const auto result = run("checks_sample", {"--exact", "death_checks_in_another_order"},
                            {{"DEATH_ORDER_FILE", scratch.file("made")}});
    EXPECT_EQ(result.code, 101u) << result.out << result.err;
    // This local hides the section() helper on purpose of scope: the helper would search the
    // shared run, not this one.
    const std::string section = section_of(result.out, "death_checks_in_another_order");
    EXPECT_TRUE(holds(section, "the statement could not run in a child process: ")) << section;
    // The text stops at the colon before the line number, so moving code in the sample does not
    // break the match.
    EXPECT_TRUE(holds(section,
                      "the executable started again reached another death check of the "
                      "case first (at tests/support/checks_sample/death_cases.cpp:"))
        << section;
}

// Two ways to have one case running at a time: a single case picked by its exact name, or one case
// thread. With no second candidate, the stray failure can be put down to that case.
TEST(Checks, AThreadNotHandedTheCaseFailsTheOnlyCaseRunning) {
    for (const auto& args : {std::vector<std::string>{"--exact", "thread_not_handed_the_case"},
                             std::vector<std::string>{"--test-threads", "1", "thread_not"}}) {
        const auto result = run("checks_sample", args);
        EXPECT_EQ(result.code, 101u) << result.out << result.err;
        EXPECT_TRUE(holds(result.out, "test thread_not_handed_the_case ... FAILED\n"))
            << result.out;
        EXPECT_TRUE(holds(section_of(result.out, "thread_not_handed_the_case"),
                          "check failed: 2 + 2 == 5\n"))
            << result.out;
        // This message belongs to a failure that no case could be given, which the next test
        // provokes.
        EXPECT_FALSE(holds(result.err, "works for no running case")) << result.err;
    }
}

TEST(Checks, AThreadThatNoCaseOwnsFailsTheRunWithoutEndingIt) {
    // With two cases running on two threads the stray failure could belong to either. Both stay
    // ok, the report goes to standard error instead of a case's section, and only the exit code of
    // 101 tells that the run failed.
    const auto result = run("checks_sample", {"--test-threads", "2", "two_running"});
    EXPECT_EQ(result.code, 101u) << result.out << result.err;
    EXPECT_TRUE(holds(result.out, "test two_running_partner ... ok\n")) << result.out;
    EXPECT_TRUE(holds(result.out, "test two_running_stray_thread ... ok\n")) << result.out;
    EXPECT_TRUE(holds(result.err, "check failed: 2 + 2 == 5\n")) << result.err;
    EXPECT_TRUE(holds(result.err, "error: the failure above happened on thread '<unnamed>' ("))
        << result.err;
    EXPECT_TRUE(
        holds(result.err, "error: 1 check failed on a thread that works for no running case"))
        << result.err;
}

// The golden sample case under a golden directory in a scratch directory.
e2e::outcome run_golden(const e2e::env_list& env) {
    return run("checks_sample", {"--exact", "golden_text"}, env);
}

// The steps build on each other's files, so their order matters: no directory, no file, file
// created, file equal, file changed by hand, file updated.
TEST(Checks, GoldenFilesAreComparedCreatedAndUpdated) {
    const e2e::scratch_dir scratch;
    const std::string golden_path =
        vesk_test::platform::join_path(scratch.path(), "alarms/listing.txt");
    const std::string expected_text = "alarm set\nfor 07:00\n";

    const auto nowhere = run_golden({});
    EXPECT_EQ(nowhere.code, 101u);
    EXPECT_TRUE(holds(nowhere.out,
                      "no golden directory: set VESK_TEST_GOLDEN_DIR or name one at build time "
                      "with vesk_test_golden_dir(<target> <dir>)"))
        << nowhere.out;

    const e2e::env_list in_scratch{{"VESK_TEST_GOLDEN_DIR", scratch.path()}};
    const auto missing = run_golden(in_scratch);
    EXPECT_EQ(missing.code, 101u);
    EXPECT_TRUE(holds(missing.out, "does not exist; run with VESK_TEST_UPDATE_GOLDENS=1"))
        << missing.out;
    // A plain run must not create the file, or the next run would pass against text nobody had
    // accepted.
    EXPECT_FALSE(vesk_test::platform::read_file(golden_path));

    // The variable being set is not enough: "0" leaves updating off, while "1" and "yes" below
    // turn it on.
    for (const char* off : {"0"}) {
        const auto not_updating = run_golden({in_scratch[0], {"VESK_TEST_UPDATE_GOLDENS", off}});
        EXPECT_EQ(not_updating.code, 101u) << off;
    }

    const auto created = run_golden({in_scratch[0], {"VESK_TEST_UPDATE_GOLDENS", "1"}});
    EXPECT_EQ(created.code, 0u) << created.out;
    // The start and the end of the line are matched apart, since the path between them changes
    // with the scratch directory.
    EXPECT_TRUE(holds(created.err, "golden file written: ")) << created.err;
    EXPECT_TRUE(holds(created.err, "listing.txt\n")) << created.err;
    // ASSERT, because value() on the next line needs a file that could be read.
    ASSERT_TRUE(vesk_test::platform::read_file(golden_path));
    EXPECT_EQ(vesk_test::platform::read_file(golden_path).value(), expected_text);

    const auto same = run_golden(in_scratch);
    EXPECT_EQ(same.code, 0u) << same.out;
    EXPECT_EQ(same.err, "");

    // Only the hour differs from the text the case produces, so the diff keeps "alarm set" as
    // context and shows 06:00 as removed and 07:00 as added.
    ASSERT_TRUE(vesk_test::platform::write_file(golden_path, "alarm set\nfor 06:00\n"));
    const auto differs = run_golden(in_scratch);
    EXPECT_EQ(differs.code, 101u);
    EXPECT_TRUE(holds(differs.out,
                      "differs from the actual text (run with "
                      "VESK_TEST_UPDATE_GOLDENS=1 to accept it)\n"
                      "diff (- golden file, + actual):\n"
                      " alarm set\n-for 06:00\n+for 07:00\n"))
        << differs.out;

    // The file still holds 06:00 here, so this update replaces a file, where the earlier one made
    // it.
    const auto updated = run_golden({in_scratch[0], {"VESK_TEST_UPDATE_GOLDENS", "yes"}});
    EXPECT_EQ(updated.code, 0u) << updated.out;
    EXPECT_EQ(vesk_test::platform::read_file(golden_path).value(), expected_text);
    // Written through a temporary file beside it, which is gone.
    std::size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(vesk_test::platform::to_path(
             vesk_test::platform::join_path(scratch.path(), "alarms")))) {
        ++entries;
        EXPECT_EQ(entry.path().filename().string(), "listing.txt");
    }
    // The check in the loop says nothing if the loop never runs, so the count is tested too.
    EXPECT_EQ(entries, 1u);
}

}  // namespace
