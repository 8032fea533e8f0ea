// The signal state of what a case starts by ordinary means (popen, system, a
// thread of its own): nothing blocked and SIGPIPE at its default, with
// capture on or off and with one or several case threads; and a stop of the
// run's process group ends such a child too.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "e2e/fake_processes.hpp"
#include "e2e/harness.hpp"
#include "platform/files/fs.hpp"

namespace {

using namespace std::chrono_literals;

struct start_run {
    const char* title;
    std::vector<std::string> args;
};

class ChildSignals : public testing::TestWithParam<start_run> {};

TEST_P(ChildSignals, NothingBlockedAndBrokenPipesAtTheirDefault) {
    const e2e::scratch_dir base;
    std::vector<std::string> args = GetParam().args;
    args.insert(args.end(), {"--ignored", "child_signals"});
    const auto result =
        e2e::run("exit_sample", args, {{"TMPDIR", base.path()}, {"TMP", base.path()}});
    EXPECT_EQ(result.code, 0u) << result.out << result.err;
    EXPECT_NE(result.out.find("test result: ok. 4 passed;"), std::string::npos) << result.out;
    EXPECT_EQ(e2e::leftover_homes(base.path()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Runs, ChildSignals,
    testing::Values(start_run{"one_thread", {"--test-threads", "1"}},
                    start_run{"several_threads", {"--test-threads", "4"}},
                    start_run{"no_capture", {"--nocapture", "--test-threads", "4"}}),
    [](const testing::TestParamInfo<start_run>& row) { return std::string(row.param.title); });

// The pid in `path` once the file holds a whole line, or 0 after ten seconds.
std::uint64_t pid_in(const std::string& path) {
    for (auto give_up = std::chrono::steady_clock::now() + 10s;
         std::chrono::steady_clock::now() < give_up; std::this_thread::sleep_for(10ms)) {
        const auto text = vesk_test::platform::read_file(path);
        if (text && !text.value().empty() && text.value().back() == '\n') {
            return std::stoull(text.value());
        }
    }
    return 0;
}

// A case's popen'd sleep, in the run's process group: SIGTERM to the group
// ends it with the runner.
TEST(ChildSignals, AStopOfTheRunsGroupEndsWhatACaseStarted) {
    const e2e::scratch_dir dir;
    const std::string pid_file = dir.file("sleep.pid");
    const std::string program = e2e::bin_path("exit_sample");
    const pid_t runner = ::fork();
    if (runner == 0) {
        ::setpgid(0, 0);
        ::setenv("CHILD_SIGNALS_PID_FILE", pid_file.c_str(), 1);
        ::setenv("TMPDIR", dir.path().c_str(), 1);
        const int quiet = ::open("/dev/null", O_RDWR);
        ::dup2(quiet, 0);
        ::dup2(quiet, 1);
        ::execl(program.c_str(), program.c_str(), "--ignored", "--exact",
                "popen_sleep_until_stopped", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::setpgid(runner, runner);
    const std::uint64_t sleeper = pid_in(pid_file);
    ASSERT_NE(sleeper, 0u);
    ::kill(-runner, SIGTERM);
    int status = 0;
    ASSERT_EQ(::waitpid(runner, &status, 0), runner);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    bool ended = false;
    for (auto give_up = std::chrono::steady_clock::now() + 3s;
         !ended && std::chrono::steady_clock::now() < give_up; std::this_thread::sleep_for(10ms)) {
        ended = !e2e::process_running(sleeper);
    }
    EXPECT_TRUE(ended) << "the popen'd sleep outlived the stop";
    if (!ended) {
        e2e::end_process(sleeper);
    }
}

}  // namespace
