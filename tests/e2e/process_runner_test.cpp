// The process runner against a real child: floods, input, signals, environment changes.
#include <gtest/gtest.h>

#include <chrono>

#ifndef _WIN32
#include <signal.h>
#endif

#include "e2e/harness.hpp"
#include "platform/files/fs.hpp"
#include "platform/process/process.hpp"

namespace {

vesk_test::platform::command fake(e2e::env_list env) {
    vesk_test::platform::command cmd;
    cmd.program = e2e::bin_path("fake_vesk");
    cmd.env_changes = std::move(env);
    return cmd;
}

TEST(ProcessRunner, CollectsTenMegabytesOnEachStreamWhileInputIsUnread) {
    vesk_test::platform::command cmd = fake({{"FAKE_VESK_FLOOD", "10485760"}});
    cmd.input(std::string(1 << 20, 'i'));
    const auto run = vesk_test::platform::run_to_completion(cmd);
    ASSERT_TRUE(run.ok()) << vesk_test::platform::debug_rendering(run.err());
    EXPECT_EQ(run.value().out.size(), 10485760u);
    EXPECT_EQ(run.value().err.size(), 10485760u);
    EXPECT_EQ(run.value().exit_code, 0u);
}

// The tool exits at once with 7 while a process it started holds its output
// past the time limit: the failure says that the tool itself had exited, and
// with what. (POSIX: a shell that leaves a sleep holding its pipes; the
// Windows side has its own test with a helper of the fake tool.)
#ifndef _WIN32
TEST(ProcessRunner, ATimeLimitPastTheToolsExitSaysTheToolHadExited) {
    vesk_test::platform::command cmd;
    cmd.program = "/bin/sh";
    cmd.args = {"-c", "sleep 30 & exit 7"};
    cmd.time_limit = std::chrono::seconds(2);
    const auto run = vesk_test::platform::run_to_completion(cmd);
    ASSERT_FALSE(run.ok()) << "ran with exit code " << run.value().exit_code;
    EXPECT_EQ(run.err().message,
              "still running after the time limit of 2s; ended with the processes it started\n"
              "the program itself had exited, with code 7; what it started still held its output "
              "open");
}
#endif

TEST(ProcessRunner, ChildReadingInputSeesItsEndWhenNoInputIsSet) {
    const auto run = vesk_test::platform::run_to_completion(
        fake({{"FAKE_VESK_READ_STDIN", "1"}, {"FAKE_VESK_EXIT", "5"}}));
    ASSERT_TRUE(run.ok());
    EXPECT_EQ(run.value().exit_code, 5u);
}

#ifndef _WIN32
// The flood above leaves its input unread, so writing it fails with a broken
// pipe on the calling thread, in a process whose SIGPIPE is at its default:
// the signal must neither end the process nor stay pending for this thread,
// and the thread's signal mask must come back as it was.
TEST(ProcessRunner, AnUnreadInputLeavesNoSignalBehindOnTheCallingThread) {
    sigset_t before;
    sigset_t after;
    sigset_t pending;
    ASSERT_EQ(pthread_sigmask(SIG_SETMASK, nullptr, &before), 0);
    ASSERT_EQ(sigismember(&before, SIGPIPE), 0);
    vesk_test::platform::command cmd = fake({{"FAKE_VESK_EXIT", "3"}});
    cmd.input(std::string(4 << 20, 'i'));
    const auto run = vesk_test::platform::run_to_completion(cmd);
    ASSERT_TRUE(run.ok()) << vesk_test::platform::debug_rendering(run.err());
    EXPECT_EQ(run.value().exit_code, 3u);
    ASSERT_EQ(pthread_sigmask(SIG_SETMASK, nullptr, &after), 0);
    EXPECT_EQ(sigismember(&after, SIGPIPE), 0);
    ASSERT_EQ(sigpending(&pending), 0);
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
}

TEST(ProcessRunner, ChildKilledByASignalGives128PlusTheSignal) {
    const auto run = vesk_test::platform::run_to_completion(fake({{"FAKE_VESK_SIGNAL", "9"}}));
    ASSERT_TRUE(run.ok());
    EXPECT_EQ(run.value().exit_code, 137u);
}
#endif

TEST(ProcessRunner, EnvironmentChangesReplaceInheritedValues) {
    e2e::scratch_dir record;
    vesk_test::platform::command cmd = fake({{"FAKE_VESK_RECORD_DIR", record.path()},
                                             {"HOME", "first"},
                                             {"HOME", "second"},
                                             {"ZEM_HOME", "zem value"}});
    ASSERT_TRUE(vesk_test::platform::run_to_completion(cmd).ok());
    const auto env = vesk_test::platform::read_file(record.file("env.txt"));
    ASSERT_TRUE(env.ok());
    EXPECT_NE(env.value().find("HOME=second\n"), std::string::npos) << env.value();
    EXPECT_NE(env.value().find("ZEM_HOME=zem value\n"), std::string::npos) << env.value();
}

}  // namespace
