// A stop from outside while a case hangs: the stopped case is named on
// standard error, fails as stopped in a complete report (its earlier tries
// kept, the summary, the cases that never started) and is an interrupted
// error in the CI document, which the schema accepts; the run ends by the
// signal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "e2e/harness.hpp"
#include "platform/files/fs.hpp"

namespace {

// A file that cannot be read gives an empty text rather than a failure, so the polling below can
// look at a path before the child has created it.
std::string text_of(const std::string& path) {
    auto bytes = vesk_test::platform::read_file(path);
    return bytes ? bytes.value() : std::string();
}

struct stop_row {
    const char* title;
    std::vector<std::string> args;
    // Set VESK_TEST_RETRIES=1 and wait for the retry of
    // d_fails_then_ends_the_run to hang; else wait for c_hangs to start.
    bool on_a_retry;
    // The stopped case, and pieces of the report and of the CI document.
    const char* stopped;
    // Each piece is searched for on its own, so the order between two pieces is not checked; lines
    // that must follow one another stand in one piece.
    std::vector<std::string> report;
    std::vector<std::string> document;
};

class Stop : public testing::TestWithParam<stop_row> {};

TEST_P(Stop, NamesTheStoppedCaseReportsFullyAndWritesItAsInterrupted) {
    const stop_row& row = GetParam();
    const e2e::scratch_dir dir;
    const std::string out = dir.file("out.txt");
    const std::string err = dir.file("err.txt");
    const std::string xml = dir.file("ci.xml");
    // The retry's sign of life: its path goes to the child in ENDINGS_RETRY_HANG, and the test
    // waits until the file has content.
    const std::string hanging = dir.file("hanging");
    const std::string program = e2e::bin_path("endings_sample");
    // `argv` points into these strings, so the list must be complete before the first pointer is
    // taken: a later insertion could move the strings and leave the pointers dangling.
    std::vector<std::string> texts{program};
    texts.insert(texts.end(), row.args.begin(), row.args.end());
    std::vector<char*> argv;
    for (std::string& text : texts) {
        argv.push_back(text.data());
    }
    // execv finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    // Forked here because the test needs the child's pid to signal it in the middle of its run,
    // and its raw wait status afterwards.
    const pid_t pid = ::fork();
    // The variables are set after the fork, so they reach the sample but not the test's own
    // process. If execv fails, `_exit` ends the child at once, without going on into the parent's
    // tests.
    if (pid == 0) {
        ::setenv("XML_OUTPUT_FILE", xml.c_str(), 1);
        if (row.on_a_retry) {
            ::setenv("VESK_TEST_RETRIES", "1", 1);
            ::setenv("ENDINGS_RETRY_HANG", hanging.c_str(), 1);
        }
        const int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        const int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        ::dup2(out_fd, 1);
        ::dup2(err_fd, 2);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    // Without a retry, the sign is the start of the case's line, which has to reach the file
    // before the verdict does. Signalling earlier could stop the child before c_hangs runs.
    const auto ready = [&] {
        return row.on_a_retry ? !text_of(hanging).empty()
                              : text_of(out).find("test c_hangs ... ") != std::string::npos;
    };
    // The wait is bounded: after 10 seconds the signal goes out even if the child never got ready,
    // and the checks below then judge what it left.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!ready() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGTERM);
    int status = 0;
    // Nothing is read for the checks until the child has ended, so both output files and the
    // document are final by then.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // An exit with code 143 (128 + 15) would not pass: the process has to die by the signal
    // itself.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    // Compared whole, so any other line on standard error fails the test.
    EXPECT_EQ(text_of(err), "test run interrupted by SIGTERM: 1 running test stopped\n    " +
                                std::string(row.stopped) + "\n");
    const std::string report = text_of(out);
    // `rfind` with position 0 matches only at the start: the note must open the case's section.
    EXPECT_EQ(e2e::section_of(report, row.stopped).rfind("note: stopped by SIGTERM", 0), 0u)
        << report;
    for (const std::string& piece : row.report) {
        EXPECT_NE(report.find(piece), std::string::npos) << piece << "\n" << report;
    }
    const std::string document = text_of(xml);
    EXPECT_NE(document.find("<error message=\"stopped by SIGTERM\" type=\"interrupted\">"),
              std::string::npos)
        << document;
    for (const std::string& piece : row.document) {
        EXPECT_NE(document.find(piece), std::string::npos) << piece << "\n" << document;
    }
    EXPECT_EQ(e2e::surefire_schema_errors(document).value_or(""), "");
}

// The stopped case counts as failed in the report but as an error in the document, hence
// failures="0" beside errors="1". With four cases selected, one passed, one was stopped and two
// never started: tests="4", skipped="2". The titles become part of the test names, so they must be
// unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Runs, Stop,
    testing::Values(
        stop_row{"after_a_pass",
                 {"--test-threads", "1", "--exact", "b_passes", "c_hangs"},
                 false,
                 "c_hangs",
                 {"test b_passes ... ok\ntest c_hangs ... FAILED\n",
                  "\nfailures:\n    c_hangs\n\ntest result: FAILED. 1 passed; 1 failed;"},
                 {"<testcase name=\"b_passes\" classname=\"endings_sample\"",
                  "tests=\"2\" failures=\"0\" errors=\"1\" skipped=\"0\""}},
        stop_row{"before_cases_that_never_start",
                 {"--test-threads", "1", "--exact", "b_passes", "c_hangs", "c_null_deref",
                  "c_terminates"},
                 false,
                 "c_hangs",
                 {"test result: FAILED. 1 passed; 1 failed;",
                  "s\n\n2 tests did not run: c_null_deref, c_terminates (the run was stopped by "
                  "SIGTERM)\n\n"},
                 {"tests=\"4\" failures=\"0\" errors=\"1\" skipped=\"2\"",
                  "<testcase name=\"c_null_deref\" classname=\"endings_sample\" time=\"0\">\n"
                  "      <skipped message=\"not run: the run was stopped by SIGTERM\"/>\n"}},
        stop_row{"on_a_retry",
                 {"--test-threads", "1", "--exact", "d_fails_then_ends_the_run"},
                 true,
                 "d_fails_then_ends_the_run",
                 {"test d_fails_then_ends_the_run ... FAILED (failed all 2 tries)\n",
                  "test result: FAILED. 0 passed; 1 failed;"},
                 {"      <rerunFailure message=\"failed on try 1\" type=\"assert\">\n"
                  "        <stackTrace>failed on try 1</stackTrace>\n"
                  "        <system-out>printed on try 1\n"}}),
    [](const testing::TestParamInfo<stop_row>& row) { return std::string(row.param.title); });

}  // namespace
