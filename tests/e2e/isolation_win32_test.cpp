// Isolation mode on Windows: each way a case process can end, its output in
// the order written, a stop that leaves nothing behind, death checks, and
// the case-process marker set by hand.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "e2e/fake_processes.hpp"
#include "e2e/harness.hpp"
#include "platform/files/fs.hpp"

namespace {

using e2e::run;

e2e::env_list isolated(e2e::env_list more = {}) {
    more.emplace_back("VESK_TEST_ISOLATE", "1");
    return more;
}

bool contains(const std::string& text, const std::string& piece) {
    return text.find(piece) != std::string::npos;
}

TEST(IsolationEndingsWin32, EachEndingFailsItsCaseByNameAndTheRunGoesOn) {
    struct row {
        const char* name;
        const char* printed;
        const char* ending;
    };
    const row rows[] = {
        {"ends_by_access_violation", "output before the fault\n",
         "note: exception 0xC0000005 (EXCEPTION_ACCESS_VIOLATION)"},
        {"ends_by_access_violation_after_printf", "printf before the fault\n",
         "note: exception 0xC0000005 (EXCEPTION_ACCESS_VIOLATION)"},
        {"ends_by_abort", "output before the abort\n", "note: exit status 3"},
        {"ends_by_abort_after_printf", "printf before the abort\n", "note: exit status 3"},
        {"ends_by_terminate",
         "output before terminate\nterminate called without an active exception\n",
         "note: exit status 3"},
        {"ends_by_exit_3", "printf before exit\n", "note: exit status 3"},
        // An exit status, not exception 0xFFFFFFFF.
        {"ends_by_exit_minus_1", "printf before exit\n", "note: exit status -1"},
        {"ends_at_time_limit", "output before the limit\n", "note: timed out after 1s"},
        // The note starts a line of its own.
        {"ends_by_abort_mid_line", "output without newline\n", "note: exit status 3"},
        // Its failure report went nowhere; the failure's text is still shown.
        {"closes_its_standard_streams_then_fails", "printed before closing\n",
         "failed with its streams closed\n"},
    };
    const e2e::scratch_dir dir;
    const std::string xml = dir.file("ci.xml");
    std::vector<std::string> args = {"--test-threads", "3", "--exact", "passes"};
    for (const row& r : rows) {
        args.emplace_back(r.name);
    }
    const auto result = run("isolation_sample", args,
                            isolated({{"VESK_TEST_TIMEOUT", "1"}, {"XML_OUTPUT_FILE", xml}}));
    EXPECT_EQ(result.code, 101u) << result.err;
    EXPECT_TRUE(contains(result.out, "test result: FAILED. 1 passed; 10 failed;")) << result.out;
    const auto document = vesk_test::platform::read_file(xml);
    ASSERT_TRUE(document.ok());
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_TRUE(contains(result.out, std::string("test ") + r.name + " ... FAILED"))
            << result.out;
        EXPECT_EQ(e2e::section_of(result.out, r.name).find(std::string(r.printed) + r.ending), 0u)
            << result.out;
        EXPECT_TRUE(contains(document.value(),
                             std::string("<testcase name=\"") + r.name + "\" classname=\""))
            << document.value();
    }
}

TEST(IsolationEndingsWin32, OutputOfPrintfStreamsAndChildrenKeepsItsOrder) {
    const auto result =
        run("isolation_sample", {"--exact", "prints_every_way_then_fails"}, isolated());
    EXPECT_EQ(result.code, 101u);
    // cmd's echo ends its line with CR LF.
    EXPECT_EQ(
        e2e::section_of(result.out, "prints_every_way_then_fails")
            .find("one from printf\ntwo from std::cout\nthree from stderr\nfour from std::cerr\n"
                  "five from a child\r\nsix from std::cout\n"),
        0u)
        << result.out;
}

// --fail-fast stops the run at the first failure: the case process still
// running goes with its tree, and the home it made is removed.
TEST(IsolationStopWin32, FailFastEndsTheOtherCaseProcessAndLeavesNoHome) {
    // A process per case, and workers.
    for (const char* mode : {"1", "worker"}) {
        SCOPED_TRACE(mode);
        const e2e::scratch_dir base;
        const e2e::scratch_dir scratch;
        const std::string home_file = scratch.file("home");
        const auto result = run("isolation_sample",
                                {"-Zunstable-options", "--fail-fast", "--test-threads", "2",
                                 "--exact", "fails_once_a_home_is_made", "makes_home_and_waits"},
                                {{"TMP", base.path()},
                                 {"TEMP", base.path()},
                                 {"ISOLATION_HOME_FILE", home_file},
                                 {"VESK_TEST_DEVBUILD", "1"},
                                 {"VESK_TEST_ISOLATE", mode}});
        EXPECT_EQ(result.code, 101u) << result.out << result.err;
        EXPECT_TRUE(contains(result.out, "test fails_once_a_home_is_made ... FAILED\n"))
            << result.out;
        const auto written = vesk_test::platform::read_file(home_file);
        ASSERT_TRUE(written.ok()) << result.out;
        const std::string& text = written.value();
        const std::uint64_t case_pid = std::stoull(text.substr(text.find('\n') + 1));
        EXPECT_FALSE(e2e::process_running(case_pid));
        EXPECT_EQ(e2e::leftover_homes(base.path()), std::vector<std::string>{})
            << text.substr(0, text.find('\n'));
    }
}

// The markers of a worker (a process per case is one whose output is
// captured) and of a death check's statement process, set by hand, stop
// the run naming them, whatever the setting; an empty one is no marker.
TEST(IsolationMarkerWin32, AWorkerMarkerSetByHandStopsTheRunNamingIt) {
    struct row {
        const char* variable;
        const char* marker;
        const char* purpose;
    };
    const row rows[] = {
        {"VESK_TEST_WORKER", "1:4,8", "cases"},
        {"VESK_TEST_WORKER", "1:4,8,12", "cases"},
        {"VESK_TEST_WORKER", "garbage", "cases"},
        {"VESK_TEST_DEATH_STATEMENT", "1:4,8,12", "one death check"},
        {"VESK_TEST_DEATH_STATEMENT", "1", "one death check"},
    };
    for (const row& r : rows) {
        for (const char* isolate : {"worker", "1", "0"}) {
            SCOPED_TRACE(std::string(r.variable) + "=" + r.marker + ", isolate " + isolate);
            const auto result = run("isolation_sample", {"--exact", "passes"},
                                    {{r.variable, r.marker}, {"VESK_TEST_ISOLATE", isolate}});
            EXPECT_EQ(result.code, 101u) << result.out;
            EXPECT_EQ(result.out, "");
            EXPECT_EQ(result.err, std::string("error: ") + r.variable +
                                      " is set, but not by the runner: it marks a process that "
                                      "the runner starts to run " +
                                      r.purpose + "; unset it\n");
        }
    }
    for (const char* variable : {"VESK_TEST_WORKER", "VESK_TEST_DEATH_STATEMENT"}) {
        SCOPED_TRACE(variable);
        const auto result = run("isolation_sample", {"--exact", "passes"},
                                {{variable, ""}, {"VESK_TEST_ISOLATE", "1"}});
        EXPECT_EQ(result.code, 0u) << result.err;
    }
}

TEST(DeathChecksWin32, HoldAndFailAsTheirStatementEnds) {
    const auto result = run("isolation_sample", {"--test-threads", "1", "death_"});
    EXPECT_EQ(result.code, 101u) << result.err;
    EXPECT_TRUE(contains(result.out, "test death_holds_for_an_access_violation ... ok\n"))
        << result.out;
    // The case went on after the checks that held, to its own failure.
    const std::string held = e2e::section_of(result.out, "death_holds_then_goes_on");
    EXPECT_EQ(held.find("went on after the death checks\n"), 0u) << result.out;
    EXPECT_TRUE(contains(held, "reached the end")) << result.out;
    const std::string returned =
        e2e::section_of(result.out, "death_fails_when_the_statement_returns");
    EXPECT_TRUE(
        contains(returned,
                 "check failed: VESK_CHECK_DEATH(std::fputs(\"all is well\\n\", stderr), \"\")\n"
                 "the statement ended normally\n"
                 "standard error of the child:\n"
                 "all is well\n"))
        << result.out;
    const std::string wrong_text = e2e::section_of(result.out, "death_fails_without_the_text");
    EXPECT_TRUE(contains(wrong_text,
                         "the statement ended its process (exit status 3), but its standard error "
                         "does not contain the expected text\n"
                         "standard error of the child:\n"
                         "other words\n"))
        << result.out;
    EXPECT_TRUE(contains(result.out, "test result: FAILED. 1 passed; 3 failed;")) << result.out;
    // The same in a case process of its own, and in a worker.
    for (const char* mode : {"1", "worker"}) {
        const auto contained = run("isolation_sample", {"--test-threads", "1", "death_"},
                                   {{"VESK_TEST_ISOLATE", mode}});
        EXPECT_EQ(e2e::normalise_durations(contained.out), e2e::normalise_durations(result.out))
            << mode;
    }
}

}  // namespace
