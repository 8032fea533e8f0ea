// Worker mode on POSIX: a worker killed from outside.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "e2e/harness.hpp"
#include "e2e/worker_mode.hpp"

namespace {

// A worker killed from outside cannot say which case ended it: its case runs
// once more in a fresh worker, and, passing there, is reported as passed with
// a note that its first worker died; the case beside it is not touched.
TEST(WorkerKilled, ItsCaseRunsAgainInAFreshWorkerAndPassesWithANote) {
    e2e::scratch_dir scratch;
    const std::string pid_file = scratch.file("pid");
    const std::string out_path = scratch.file("out");
    const std::string program = e2e::bin_path("isolation_sample");
    const pid_t runner = ::fork();
    if (runner == 0) {
        ::setenv("VESK_TEST_ISOLATE", "worker", 1);
        ::setenv("KILL_ME_FILE", pid_file.c_str(), 1);
        const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        ::dup2(out, 1);
        ::execl(program.c_str(), program.c_str(), "--test-threads", "2", "--show-output", "--exact",
                "killed_once_then_passes", "beside_fails", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(runner, 0);
    std::string written;
    for (int i = 0; i < 1000 && written.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        written = e2e::run_file_text(pid_file);
    }
    ASSERT_FALSE(written.empty());
    const pid_t worker = static_cast<pid_t>(std::stol(written));
    ASSERT_NE(worker, runner);
    ASSERT_EQ(::kill(worker, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(runner, &status, 0), runner);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 101) << status;
    const std::string out = e2e::run_file_text(out_path);
    EXPECT_NE(out.find("test killed_once_then_passes ... ok"), std::string::npos) << out;
    EXPECT_NE(out.find("---- killed_once_then_passes stdout ----\n"
                       "note: its first worker died (signal 9 (SIGKILL)); it ran again in a "
                       "fresh worker\n"
                       "output of killed_once_then_passes\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(e2e::section_of(out, "beside_fails").find("output of beside_fails\n"), 0u) << out;
    EXPECT_NE(out.find("test result: FAILED. 1 passed; 1 failed;"), std::string::npos) << out;
}

}  // namespace
