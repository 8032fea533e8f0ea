// The run driver and the pretty report, end to end on the intake and sampler executables.
#include <gtest/gtest.h>

#include <regex>

#include "e2e/harness.hpp"
#include "platform/files/fs.hpp"

namespace {

using e2e::run;

// Passed along with -Zunstable-options, which the tests here need for --report-time, --fail-fast
// and --shuffle-seed.
const e2e::env_list unstable = {{"VESK_TEST_DEVBUILD", "1"}};

// Cuts the summary at the first semicolon after "filtered out", which drops the duration: "3
// filtered out; finished in 0.00s" ends as "3 filtered out". Output without a summary gives an
// empty string. If no such semicolon follows, the rest of the output is returned.
std::string summary_of(const std::string& out) {
    const auto start = out.find("test result: ");
    return start == std::string::npos ? "" : out.substr(start, out.find(';', out.find("filtered out")) - start);
}

TEST(RunDriver, SequentialIntakeRunMatchesTheGoldenReport) {
    // One thread fixes the order of the result lines, without which the whole report could not be
    // compared with a file.
    const auto result = run("new_alarm_intake", {"--test-threads", "1"});
    EXPECT_EQ(result.code, 0u);
    EXPECT_EQ(e2e::normalise_durations(result.out), e2e::golden("intake_sequential.txt"));
    EXPECT_EQ(result.err, "");
}

TEST(RunDriver, ParallelIntakeRunReportsEveryCase) {
    // With three threads the cases may finish in any order, so each result line is looked for by
    // itself. It must still be whole, with no output of another case between the name and its ok.
    const auto result = run("new_alarm_intake", {"--test-threads", "3"});
    EXPECT_EQ(result.code, 0u);
    for (const char* name : {"message_file_body_accepted", "positional_mangled_body_rejected",
                             "stdin_body_accepted"}) {
        EXPECT_NE(result.out.find(std::string("test ") + name + " ... ok\n"), std::string::npos);
    }
}

TEST(RunDriver, ListingMatchesTheGoldenAndIgnoresTheThreadSetting) {
    // A run demands a positive integer in VESK_TEST_THREADS, but a listing runs no cases and must
    // succeed even with abc.
    const auto result = run("new_alarm_intake", {"--list"}, {{"VESK_TEST_THREADS", "abc"}});
    EXPECT_EQ(result.code, 0u);
    EXPECT_EQ(result.out, e2e::golden("intake_list.txt"));
    // The terse listing is compared whole, so a line of totals would fail it. The full listing
    // below prints its totals even when the filter matches nothing.
    const auto terse = run("new_alarm_intake", {"--list", "--format", "terse", "stdin"});
    EXPECT_EQ(terse.out, "stdin_body_accepted: test\n");
    const auto none = run("new_alarm_intake", {"--list", "nothing-matches"});
    EXPECT_EQ(none.out, "0 tests, 0 benchmarks\n");
}

// One command line and the summary it must give. The title also becomes the name of the generated
// test, so titles must be unique and hold just letters, digits and underscores.
struct selection_case {
    const char* title;
    std::vector<std::string> args;
    std::string summary;
};

// Has no state of its own and serves to bind the parameterised test to selection_case values.
class Selection : public testing::TestWithParam<selection_case> {};

TEST_P(Selection, SelectsTheExpectedCases) {
    const auto result = run("new_alarm_intake", GetParam().args);
    // Code 0 is expected in each row, even where the selection leaves no case to run.
    EXPECT_EQ(result.code, 0u) << result.out << result.err;
    EXPECT_EQ(summary_of(result.out), GetParam().summary) << result.out;
}

// The executable has three cases, so the counts in each row add up to 3. Several filters widen the
// selection: stdin and positional match one case each, giving 2 passed and 1 filtered out. --skip
// wins over a filter that matches the same case, and --exact needs the whole name. With --bench
// alone the ordinary cases count as ignored, while adding --test makes them run.
INSTANTIATE_TEST_SUITE_P(
    Filters, Selection,
    testing::Values(
        selection_case{"NoMatch", {"zzz"}, "test result: ok. 0 passed; 0 failed; 0 ignored; 0 measured; 3 filtered out"},
        selection_case{"TwoFilters", {"stdin", "positional"}, "test result: ok. 2 passed; 0 failed; 0 ignored; 0 measured; 1 filtered out"},
        selection_case{"ExactPart", {"--exact", "stdin"}, "test result: ok. 0 passed; 0 failed; 0 ignored; 0 measured; 3 filtered out"},
        selection_case{"ExactWhole", {"--exact", "stdin_body_accepted"}, "test result: ok. 1 passed; 0 failed; 0 ignored; 0 measured; 2 filtered out"},
        selection_case{"Skip", {"--skip", "body"}, "test result: ok. 0 passed; 0 failed; 0 ignored; 0 measured; 3 filtered out"},
        selection_case{"FilterAndSkip", {"stdin", "--skip", "stdin"}, "test result: ok. 0 passed; 0 failed; 0 ignored; 0 measured; 3 filtered out"},
        selection_case{"Ignored", {"--ignored"}, "test result: ok. 0 passed; 0 failed; 0 ignored; 0 measured; 3 filtered out"},
        selection_case{"IncludeIgnored", {"--include-ignored"}, "test result: ok. 3 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out"},
        selection_case{"BenchOnly", {"--bench"}, "test result: ok. 0 passed; 0 failed; 3 ignored; 0 measured; 0 filtered out"},
        selection_case{"BenchAndTest", {"--bench", "--test"}, "test result: ok. 3 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out"}),
    [](const testing::TestParamInfo<selection_case>& param) { return param.param.title; });

TEST(RunDriver, RejectedCommandLineGivesOneErrorLine) {
    // Standard error is compared whole, so neither a usage text nor a second message may follow
    // the error line.
    const auto result = run("new_alarm_intake", {"-x"});
    EXPECT_EQ(result.code, 101u);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "error: Unrecognized option: 'x'\n");
}

TEST(RunDriver, HelpMatchesTheGoldenFile) {
    const auto result = run("new_alarm_intake", {"--help"});
    EXPECT_EQ(result.code, 0u);
    const std::string golden = e2e::golden("help.txt");
    const std::string program = e2e::bin_path("new_alarm_intake");
    // The usage line contains the path of the executable, which depends on where it was built, so
    // that part is checked here and kept out of the golden comparison. ASSERT ends the test on a
    // mismatch because the substr below counts on this prefix.
    ASSERT_EQ(result.out.rfind("Usage: " + program + " [OPTIONS]", 0), 0u) << result.out;
    // 7 is the length of "Usage: " with its space. Skipping that and the path makes both texts
    // start at the space before [OPTIONS].
    EXPECT_EQ(result.out.substr(7 + program.size()), golden.substr(golden.find(" [OPTIONS]")));
}

TEST(RunDriver, MalformedThreadSettingStopsARunButNotWithTestThreads) {
    // 0 is a number but not a positive one, so it is refused before anything is written to
    // standard output.
    const auto stopped = run("new_alarm_intake", {}, {{"VESK_TEST_THREADS", "0"}});
    EXPECT_EQ(stopped.code, 101u);
    EXPECT_EQ(stopped.out, "");
    EXPECT_NE(stopped.err.find("\nthread 'main' (1) failed at "), std::string::npos) << stopped.err;
    EXPECT_NE(stopped.err.find("VESK_TEST_THREADS is `0`, should be a positive integer.\n"),
              std::string::npos)
        << stopped.err;
    // --test-threads takes precedence over the setting, so the malformed abc does not stop this
    // run.
    const auto overridden = run("new_alarm_intake", {"--test-threads", "2"}, {{"VESK_TEST_THREADS", "abc"}});
    EXPECT_EQ(overridden.code, 0u) << overridden.err;
}

TEST(RunDriver, ResultLogHoldsOneLinePerCase) {
    e2e::scratch_dir dir;
    const std::string log = dir.file("results.log");
    // The fake program exits with 1 and prints MSYS-mangled. That makes the two cases that expect
    // acceptance fail and the one that expects rejection pass, so a single run puts both kinds of
    // line into the log.
    const auto result = e2e::run_intake_with_fake(
        {"--logfile", log, "--test-threads", "1"},
        {{"FAKE_VESK_EXIT", "1"}, {"FAKE_VESK_STDERR", "MSYS-mangled"}});
    EXPECT_EQ(result.code, 101u);
    // The comparison is exact, and the expected warning has no newline at its end.
    EXPECT_EQ(result.err, "warning: `--logfile` is deprecated");
    EXPECT_EQ(vesk_test::platform::read_file(log).value(),
              "failed message_file_body_accepted\nok positional_mangled_body_rejected\n"
              "failed stdin_body_accepted\n");
    // The log path of the first run is used again. The pattern below must match the entire file,
    // so the three earlier lines have to be gone: a run replaces the log and does not append to
    // it.
    const auto timed = run("new_alarm_intake",
                           {"-Zunstable-options", "--report-time", "--logfile", log, "--exact",
                            "stdin_body_accepted"},
                           unstable);
    EXPECT_EQ(timed.code, 0u);
    const std::regex line("ok stdin_body_accepted <[0-9]+\\.[0-9]{3}s>\n");
    EXPECT_TRUE(std::regex_match(vesk_test::platform::read_file(log).value(), line))
        << vesk_test::platform::read_file(log).value();
    EXPECT_NE(timed.out.find("test stdin_body_accepted ... ok <"), std::string::npos) << timed.out;
}

TEST(RunDriver, ResultLogThatCannotBeCreatedStopsBeforeAnyOutput) {
    e2e::scratch_dir dir;
    // A regular file stands where the log path needs a directory, so file/log cannot be created.
    ASSERT_TRUE(vesk_test::platform::write_file(dir.file("file"), "x").ok());
    const auto result = run("new_alarm_intake", {"--logfile", dir.file("file") + "/log"});
    EXPECT_EQ(result.code, 101u);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("error: "), std::string::npos);
    // A listing opens the log too, and reports the failure with a prefix of its own.
    const auto listing = run("new_alarm_intake", {"--list", "--logfile", dir.file("file") + "/log"});
    EXPECT_EQ(listing.code, 101u);
    EXPECT_NE(listing.err.find("error: io error when listing tests: "), std::string::npos);
}

TEST(Sampler, FailFastStopsAfterTheFirstFailure) {
    // One thread lets the failing case finish before another one starts, so the stop leaves no
    // second result behind.
    const auto result = run("sampler", {"-Zunstable-options", "--fail-fast", "--test-threads", "1",
                                        "--exact", "fails", "passes", "prints_and_passes"},
                            unstable);
    EXPECT_EQ(result.code, 101u);
    EXPECT_NE(result.out.find("test fails ... FAILED\n"), std::string::npos);
    EXPECT_EQ(result.out.find("test passes"), std::string::npos) << result.out;
    // The two selected cases that were not reached appear in no count. They are neither passed nor
    // ignored, and they are not among the 224 filtered out.
    EXPECT_EQ(summary_of(result.out),
              "test result: FAILED. 0 passed; 1 failed; 0 ignored; 0 measured; 224 filtered out");
}

TEST(Sampler, ShowOutputPrintsTheSuccessesSection) {
    // passes prints nothing, so it gets no output block and appears just in the list of names. The
    // names are expected in alphabetical order, although the command line gives them the other way
    // round.
    const auto result = run("sampler", {"--show-output", "--exact", "prints_and_passes", "passes"});
    EXPECT_EQ(result.code, 0u);
    EXPECT_NE(result.out.find("\nsuccesses:\n\n---- prints_and_passes stdout ----\n"
                              "hello from a passing case\n\n\nsuccesses:\n    passes\n    "
                              "prints_and_passes\n"),
              std::string::npos)
        << result.out;
}

TEST(Sampler, FailedWithMessageContinuesRightAfterTheOutput) {
    const auto result = run("sampler", {"--exact", "expect::did_not_fail"});
    // The note has to follow the header line at once, with no blank line or other text between
    // them.
    EXPECT_NE(result.out.find("---- expect::did_not_fail stdout ----\nnote: case did not fail as "
                              "expected at tests/sampler.cpp:1:1\n"),
              std::string::npos)
        << result.out;
}

TEST(Sampler, BuffersOfParallelCasesNeverMix) {
    const auto result = run("sampler", {"--show-output", "--test-threads", "3", "writers::"});
    EXPECT_EQ(result.code, 0u);
    for (const char* n : {"one", "two", "three"}) {
        const std::string header = std::string("---- writers::") + n + " stdout ----\n";
        const auto start = result.out.find(header);
        // The position is used for the substr below, so the test must stop here if the header was
        // not found.
        ASSERT_NE(start, std::string::npos);
        const std::string number = std::string(n) == "one" ? "1" : std::string(n) == "two" ? "2" : "3";
        std::string expected;
        // Each block is 2000 lines of 8 characters, such as writer1 and its newline, 16000
        // characters in all. A single line from another writer inside the block breaks the
        // comparison.
        for (int i = 0; i < 2000; ++i) {
            expected += "writer" + number + "\n";
        }
        // One character more than the block is taken, so the block must be followed by an empty
        // line and not by further text.
        EXPECT_EQ(result.out.substr(start + header.size(), expected.size() + 1), expected + "\n");
    }
}

TEST(Sampler, HintOnlyInTheFirstReportAndBacktraceOnRequest) {
    // Two failures in one run are needed to see that the hint is not repeated. The second search
    // starts one character after the first hit, so it cannot find the same hint again.
    const auto result = run("sampler", {"--test-threads", "1", "--exact", "fails", "prints_then_fails"});
    const std::string hint = "note: run with `VESK_TEST_BACKTRACE=1` environment variable";
    const auto first = result.out.find(hint);
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(result.out.find(hint, first + 1), std::string::npos);
    // With the setting on, the backtrace follows the failure message directly, in the place where
    // the hint would otherwise be.
    const auto traced = run("sampler", {"--exact", "fails"}, {{"VESK_TEST_BACKTRACE", "1"}});
    EXPECT_NE(traced.out.find("deliberate failure\nstack backtrace:\n"), std::string::npos) << traced.out;
}

TEST(Sampler, CaptureOffSendsTheReportToStandardError) {
    // Without capture the failure report goes to standard error. The failures section on standard
    // output then has no output block and goes straight to the list of names.
    const auto result = run("sampler", {"--no-capture", "--exact", "fails"});
    EXPECT_EQ(result.code, 101u);
    EXPECT_NE(result.err.find("\nthread 'fails' (2) failed at tests/sampler.cpp:10:5:\ndeliberate failure\n"),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.out.find("\nfailures:\n\nfailures:\n    fails\n"), std::string::npos) << result.out;
}

TEST(Sampler, TimeLimitReachedIsAFailureWhenEnforced) {
    // The case would pass by itself. It fails because its sleep of 100 lies above both numbers in
    // 10,50 and --ensure-time makes the excess count as a failure.
    const auto result = run("sampler", {"-Zunstable-options", "--ensure-time", "--exact", "integration_sleeps"},
                            {{"VESK_TEST_DEVBUILD", "1"}, {"VESK_TEST_TIME_INTEGRATION", "10,50"},
                             {"SAMPLER_SLEEP_MS", "100"}});
    EXPECT_EQ(result.code, 101u);
    EXPECT_NE(result.out.find("test integration_sleeps ... FAILED (time limit exceeded) <"), std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("\nfailures (time limit exceeded):\n"), std::string::npos);
}

TEST(Sampler, LongRunningCaseIsAnnouncedOnceInParallelRuns) {
    const auto result = run("sampler_quick_watch", {"--test-threads", "2", "--exact", "integration_sleeps", "passes"},
                            {{"SAMPLER_SLEEP_MS", "1500"}});
    EXPECT_EQ(result.code, 0u);
    // The text speaks of 60 seconds although the case sleeps for 1500 ms, so this executable has
    // to announce a running case much earlier than the line says.
    const std::string line = "test integration_sleeps has been running for over 60 seconds\n";
    const auto at = result.out.find(line);
    ASSERT_NE(at, std::string::npos) << result.out;
    EXPECT_EQ(result.out.find(line, at + 1), std::string::npos);
    // The announcement is meant for a case that is still running, so it must stand before that
    // case's result.
    EXPECT_LT(at, result.out.find("test integration_sleeps ... ok"));
    // The same sleep on a single thread must bring no announcement.
    const auto sequential = run("sampler_quick_watch", {"--test-threads", "1", "--exact", "integration_sleeps"},
                                {{"SAMPLER_SLEEP_MS", "1500"}});
    EXPECT_EQ(sequential.out.find("has been running"), std::string::npos);
}

TEST(Sampler, ShuffleSeedGivesAFixedOrder) {
    const std::vector<std::string> args = {"-Zunstable-options", "--shuffle-seed", "42", "--test-threads", "1",
                                           "--exact", "many::case_000", "many::case_001", "many::case_002",
                                           "many::case_003", "many::case_004"};
    // Two runs with one seed must agree. The list at the end also pins the order itself, so a
    // change to the shuffle fails this test even if its results are still repeatable.
    const auto first = run("sampler", args, unstable);
    const auto second = run("sampler", args, unstable);
    EXPECT_EQ(e2e::normalise_durations(first.out), e2e::normalise_durations(second.out));
    EXPECT_EQ(first.out.rfind("\nrunning 5 tests (shuffle seed: 42)\n", 0), 0u) << first.out;
    std::vector<std::string> order;
    const std::regex label("test (many::case_[0-9]+) \\.\\.\\. ok");
    // Capture group 1 is the case name, so order holds the names as their results were printed,
    // which on one thread is the order in which they ran.
    for (auto it = std::sregex_iterator(first.out.begin(), first.out.end(), label); it != std::sregex_iterator(); ++it) {
        order.push_back((*it)[1]);
    }
    // Seed 42 turns the cases 0, 1, 2, 3, 4 into 0, 4, 2, 3, 1.
    EXPECT_EQ(order, (std::vector<std::string>{"many::case_000", "many::case_004", "many::case_002", "many::case_003", "many::case_001"}));
}

// Death by SIGABRT on POSIX, exit code 3 on Windows.
#ifdef _WIN32
constexpr std::uint32_t abnormal_status = 3;
#else
// A child killed by a signal is given the code 128 plus the signal number, as shells do. SIGABRT
// is 6, so the expected code is 134.
constexpr std::uint32_t abnormal_status = 128 + 6;
#endif

// The name is used three times: as the case to run, in the expected thread heading and as the name
// of the generated test. The output is looked for on standard output and the message on standard
// error.
struct unrecoverable_case {
    const char* name;
    const char* output;
    const char* message;
};

class Unrecoverable : public testing::TestWithParam<unrecoverable_case> {};

TEST_P(Unrecoverable, EndsTheProcessAfterFlushingTheCaseOutput) {
    const auto& c = GetParam();
    const auto result = run("sampler", {"--exact", c.name, "passes"});
    EXPECT_EQ(result.code, abnormal_status);
    // This text was printed by the case before it ended the process. It would be lost if the
    // process died with the captured output still in memory.
    EXPECT_NE(result.out.find(c.output), std::string::npos) << result.out;
    EXPECT_NE(result.err.find(std::string("\nthread '") + c.name + "' ("), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    // The report is finished before the process ends.
    EXPECT_NE(result.out.find("test result: FAILED."), std::string::npos) << result.out;
}

INSTANTIATE_TEST_SUITE_P(
    Sampler, Unrecoverable,
    testing::Values(unrecoverable_case{"aborts", "output before the abort\n", "the process was aborted\n"},
                    unrecoverable_case{"terminates", "output before terminate\n",
                                       "terminate called without an active exception\n"}),
    [](const testing::TestParamInfo<unrecoverable_case>& param) { return param.param.name; });

// A thread that is neither the main thread nor a case thread has a name and
// an id of its own in the report, never those of the main thread.
TEST(Unrecoverable, AnAbortOnAThreadWithoutANameIsNotBlamedOnMain) {
    // The setting moves the abort from the case's own thread to one that the case starts.
    const auto result =
        run("sampler", {"--exact", "aborts"}, {{"SAMPLER_ABORT_ON_OWN_THREAD", "1"}});
    EXPECT_EQ(result.code, abnormal_status);
    // The case thread holds id 2; the thread it started takes the next.
    EXPECT_NE(result.err.find("\nthread '<unnamed>' (3) failed at "), std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find(":\nthe process was aborted\n"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("thread 'main'"), std::string::npos) << result.err;
}

}  // namespace

namespace {

#ifndef _WIN32
TEST(RunDriver, AnArgumentThatIsNotTextStopsBeforeParsing) {
    // The byte 0xff cannot occur in valid UTF-8. POSIX passes arguments as plain bytes, so it
    // reaches the program unchanged. --exact is a known option, which leaves the byte as the
    // reason to stop.
    const auto result = e2e::run("new_alarm_intake", {"--exact", "\xff"});
    EXPECT_EQ(result.code, 101u);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("\nthread 'main' (1) failed at "), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("a process argument is not valid Unicode\n"), std::string::npos);
}
#endif

TEST(Sampler, BenchmarksAreMeasuredOnlyUnderBench) {
    // With --bench alone the ordinary case is ignored and the benchmark measured, which gives the
    // counts 1 ignored and 1 measured checked below.
    const auto measured = e2e::run("sampler", {"--bench", "--exact", "bench::summing", "passes"});
    EXPECT_EQ(measured.code, 0u);
    const std::regex line("test bench::summing ... bench: +[0-9,]+\\.[0-9]{2} ns/iter \\(\\+/- "
                          "[0-9,]+\\.[0-9]{2}\\) = [0-9]+ MB/s\n");
    EXPECT_TRUE(std::regex_search(measured.out, line)) << measured.out;
    EXPECT_NE(measured.out.find("1 ignored; 1 measured;"), std::string::npos) << measured.out;
    // Without --bench the benchmark is run like an ordinary case and reports ok in place of a
    // timing.
    const auto once = e2e::run("sampler", {"--exact", "bench::summing"});
    EXPECT_NE(once.out.find("test bench::summing ... ok\n"), std::string::npos) << once.out;
}

}  // namespace

namespace {

TEST(Sampler, ForceRunInProcessChangesNothing) {
    // Both runs share this selection, so they differ just in the forcing option and the settings
    // it needs. One failing and one passing case cover both outcomes, and a single thread keeps
    // their order the same so that the reports can be compared whole.
    const std::vector<std::string> cases = {"--test-threads", "1", "--exact", "fails", "prints_and_passes"};
    std::vector<std::string> forced = {"-Zunstable-options", "--force-run-in-process"};
    forced.insert(forced.end(), cases.begin(), cases.end());
    const auto plain = e2e::run("sampler", cases);
    const auto in_process = e2e::run("sampler", forced, {{"VESK_TEST_DEVBUILD", "1"}});
    EXPECT_EQ(in_process.code, plain.code);
    EXPECT_EQ(e2e::normalise_durations(in_process.out), e2e::normalise_durations(plain.out));
}

}  // namespace
