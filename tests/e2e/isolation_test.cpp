// Isolation mode on every platform: the reports of ordinary cases are the
// same as in the runner's process, and the setting's off values.
#include <gtest/gtest.h>

#include <regex>

#include "e2e/harness.hpp"
#include "platform/files/fs.hpp"

namespace {

using e2e::run;

const e2e::env_list isolated = {{"VESK_TEST_ISOLATE", "1"}};

std::string normalised(const std::string& out) {
    return e2e::normalise_exec_times(e2e::normalise_durations(out));
}

std::string file_text(const std::string& path) {
    auto bytes = vesk_test::platform::read_file(path);
    return bytes ? bytes.value() : std::string();
}

// The time attribute of the named case's <testcase> element, in seconds; -1
// when there is none.
double testcase_time(const std::string& document, const std::string& name) {
    const std::regex element("<testcase [^>]*name=\"" + name + "\"[^>]*time=\"([0-9.e+-]+)\"");
    std::smatch found;
    if (!std::regex_search(document, found, element)) {
        return -1;
    }
    return std::stod(found[1].str());
}

// Every time attribute of a JUnit document replaced by a fixed text.
std::string without_times(const std::string& document) {
    static const std::regex time(" time=\"[0-9.e+-]+\"");
    return std::regex_replace(document, time, " time=\"T\"");
}

TEST(Isolation, TheIntakeSuiteReportsAsInTheRunnersProcess) {
    const auto result = run("new_alarm_intake", {"--test-threads", "1"}, isolated);
    EXPECT_EQ(result.code, 0u) << result.err;
    EXPECT_EQ(e2e::normalise_durations(result.out), e2e::golden("intake_sequential.txt"));
    EXPECT_EQ(result.err, "");
}

// Expected failures, ignored cases, output shown for passes, shuffling,
// tables, fixtures and skips: the same bytes in both modes.
TEST(Isolation, OrdinaryOutcomesGiveTheSameReportBytesInBothModes) {
    struct row {
        const char* program;
        std::vector<std::string> args;
        e2e::env_list env;
    };
    const std::vector<std::string> sampler_cases = {"--exact",
                                                    "expect::any_failure",
                                                    "expect::did_not_fail",
                                                    "expect::matching_text",
                                                    "expect::non_text_payload",
                                                    "expect::other_text",
                                                    "fails",
                                                    "ignored::plain",
                                                    "ignored::with_message",
                                                    "passes",
                                                    "prints_and_passes",
                                                    "prints_then_fails",
                                                    "prints_then_fails_with_message",
                                                    "throws_std_exception",
                                                    "throws_int",
                                                    "doc - passing example"};
    auto with = [](std::vector<std::string> front, const std::vector<std::string>& back) {
        front.insert(front.end(), back.begin(), back.end());
        return front;
    };
    const e2e::env_list unstable = {{"VESK_TEST_DEVBUILD", "1"}};
    const std::vector<row> rows = {
        {"sampler", with({"--test-threads", "1"}, sampler_cases), {}},
        {"sampler", with({"--test-threads", "1", "--show-output"}, sampler_cases), {}},
        {"sampler", with({"--test-threads", "1", "--format", "terse"}, sampler_cases), {}},
        {"sampler",
         with({"-Z", "unstable-options", "--test-threads", "1", "--format", "json",
               "--shuffle-seed", "7", "--report-time"},
              sampler_cases),
         unstable},
        {"sampler", with({"--test-threads", "1", "--include-ignored"}, sampler_cases), {}},
        {"sampler",
         with({"-Z", "unstable-options", "--test-threads", "1", "--format", "junit"},
              sampler_cases),
         unstable},
        {"sampler",
         {"--test-threads", "1", "many::"},
         {{"TEST_TOTAL_SHARDS", "3"}, {"TEST_SHARD_INDEX", "1"}}},
        {"library_sample", {"--test-threads", "1"}, {}},
        // The two_running cases wait for each other, which one thread never lets them do.
        {"checks_sample", {"--test-threads", "1", "--skip", "two_running"}, {}},
    };
    for (const row& r : rows) {
        const auto in_process = run(r.program, r.args, r.env);
        // A process per case, and workers.
        for (const char* mode : {"1", "worker"}) {
            SCOPED_TRACE(std::string(mode) + " " + r.program + " " + r.args.back());
            e2e::env_list env = r.env;
            env.emplace_back("VESK_TEST_ISOLATE", mode);
            const auto contained = run(r.program, r.args, env);
            EXPECT_EQ(contained.code, in_process.code);
            EXPECT_EQ(normalised(contained.out), normalised(in_process.out));
        }
    }
}

// Each case's time reaches the CI document and the JUnit report: one that
// passed, one whose process crashed, and one ended at its limit on each of
// its two tries.
TEST(Isolation, EveryReportCarriesTheTimeOfEachCase) {
    const e2e::scratch_dir dir;
    const std::string xml = dir.file("ci.xml");
    const std::vector<std::string> cases = {"--test-threads", "3",
                                            "--exact",        "sleeps_then_passes",
                                            "ends_by_abort",  "ends_at_time_limit"};
    const e2e::env_list env = {{"VESK_TEST_ISOLATE", "1"},
                               {"VESK_TEST_TIMEOUT", "1"},
                               {"VESK_TEST_RETRIES", "1"},
                               {"VESK_TEST_DEVBUILD", "1"},
                               {"XML_OUTPUT_FILE", xml}};
    const auto ci = run("isolation_sample", cases, env);
    EXPECT_EQ(ci.code, 101u) << ci.err;
    std::vector<std::string> junit_args = {"-Z", "unstable-options", "--format", "junit",
                                           "--report-time"};
    junit_args.insert(junit_args.end(), cases.begin(), cases.end());
    const auto junit = run("isolation_sample", junit_args, env);
    EXPECT_EQ(junit.code, 101u) << junit.err;
    for (const std::string& document : {file_text(xml), junit.out}) {
        EXPECT_GE(testcase_time(document, "sleeps_then_passes"), 0.2) << document;
        EXPECT_GT(testcase_time(document, "ends_by_abort"), 0.0) << document;
        EXPECT_GE(testcase_time(document, "ends_at_time_limit"), 1.0) << document;
    }
}

// A limit beyond what the clock holds is no limit: no case is timed out.
TEST(Isolation, AHugeTimeLimitIsNoLimit) {
    const auto result =
        run("isolation_sample", {"--exact", "passes", "sleeps_then_passes"},
            {{"VESK_TEST_ISOLATE", "1"}, {"VESK_TEST_TIMEOUT", "18446744073709551615"}});
    EXPECT_EQ(result.code, 0u) << result.out << result.err;
    EXPECT_NE(result.out.find("test result: ok. 2 passed; 0 failed;"), std::string::npos)
        << result.out;
}

// A case that skips itself, also on a retry after it failed, reports in
// both modes alike: in the JSON lines (no output kept) and in the CI document.
TEST(Isolation, SkippedCasesReportAsInTheRunnersProcess) {
    struct mode_run {
        std::string json;
        std::string document;
    };
    auto run_in = [](const char* isolate) {
        const e2e::scratch_dir dir;
        const e2e::env_list env = {{"VESK_TEST_ISOLATE", isolate},
                                   {"VESK_TEST_RETRIES", "1"},
                                   {"VESK_TEST_DEVBUILD", "1"},
                                   {"ISOLATION_TRIES_FILE", dir.file("tries")},
                                   {"XML_OUTPUT_FILE", dir.file("ci.xml")}};
        const auto result = run("isolation_sample",
                                {"-Z", "unstable-options", "--format", "json", "--test-threads",
                                 "1", "--exact", "prints_then_skips", "fails_then_skips"},
                                env);
        EXPECT_EQ(result.code, 0u) << result.err;
        return mode_run{normalised(result.out), without_times(file_text(dir.file("ci.xml")))};
    };
    const mode_run in_process = run_in("0");
    const mode_run isolated_run = run_in("1");
    EXPECT_EQ(in_process.json.find("printed"), std::string::npos) << in_process.json;
    // A skip on a retry did not pass it: the failed try is a rerun record,
    // not a flaky one, and the suite counts no flake.
    EXPECT_NE(in_process.document.find("<rerunFailure message=\"failed on the first try\""),
              std::string::npos)
        << in_process.document;
    EXPECT_EQ(in_process.document.find("flakyFailure"), std::string::npos) << in_process.document;
    EXPECT_NE(in_process.document.find("flakes=\"0\""), std::string::npos) << in_process.document;
    EXPECT_EQ(isolated_run.json, in_process.json);
    EXPECT_EQ(isolated_run.document, in_process.document);
}

// The line of a case that failed and then skipped itself on a retry says
// so, in every mode, instead of claiming that every try failed.
TEST(Isolation, ACaseThatSkipsOnARetrySaysSoInItsLine) {
    for (const char* isolate : {"0", "1", "worker"}) {
        const e2e::scratch_dir dir;
        const auto result = run("isolation_sample", {"--exact", "fails_then_skips"},
                                {{"VESK_TEST_ISOLATE", isolate},
                                 {"VESK_TEST_RETRIES", "2"},
                                 {"ISOLATION_TRIES_FILE", dir.file("tries")}});
        EXPECT_EQ(result.code, 0u) << isolate << result.err;
        EXPECT_NE(
            result.out.find("test fails_then_skips ... ignored, skipped on a retry (skipped on "
                            "try 2 of 3 after 1 failed try)\n"),
            std::string::npos)
            << isolate << result.out;
    }
}

// A case process runs its exit handlers (coverage counters among them) once
// it has reported, unless the case left a thread running, under which static
// objects must not be destroyed.
TEST(Isolation, ACaseProcessRunsItsExitHandlersWhenNoThreadOfItsCaseIsLeft) {
#if defined(__SANITIZE_THREAD__)
    // The sanitizer's own thread runs in every process: the case process
    // never finds itself alone, so it always ends at once.
    GTEST_SKIP() << "a ThreadSanitizer process is never single-threaded";
#endif
    const e2e::scratch_dir dir;
    const std::string left = "leaves_a_thread_running_and_registers_an_exit_handler";
    const std::string clean = "registers_an_exit_handler";
    // A case after them, so that the run is still on while their processes
    // end (the harness ends what a run left once it has ended).
    const auto result = run("isolation_sample",
                            {"--test-threads", "1", "--exact", left, clean, "sleeps_then_passes"},
                            {{"VESK_TEST_ISOLATE", "1"}, {"ISOLATION_EXIT_DIR", dir.path()}});
    EXPECT_EQ(result.code, 0u) << result.out << result.err;
    EXPECT_EQ(file_text(dir.file(clean)), "exit handlers ran\n");
    EXPECT_EQ(file_text(dir.file(left)), "");
}

// "0" and an empty value leave the setting off.
TEST(Isolation, ZeroOrEmptyLeavesTheSettingOff) {
    for (const char* off : {"0", ""}) {
        const auto result = run("sampler", {"--test-threads", "1", "--exact", "aborts"},
                                {{"VESK_TEST_ISOLATE", off}});
        EXPECT_NE(result.code, 0u) << off << result.out;
        EXPECT_NE(result.code, 101u) << off << result.out;
    }
}

}  // namespace
