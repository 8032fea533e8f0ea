// What a vesk leaves running when it exits, on Windows: a helper that holds
// its standard streams cannot keep a case past its time limit, and a helper
// that works in its home is ended with the case, so that the home goes too.
#include <gtest/gtest.h>

#include "e2e/fake_processes.hpp"
#include "e2e/harness.hpp"

namespace {

using namespace std::chrono_literals;

e2e::env_list homes_under(const std::string& base, e2e::env_list env) {
    for (const char* name : {"TMP", "TEMP"}) {
        env.emplace_back(name, base);
    }
    return env;
}

TEST(LeftoverHelperWin32, AHelperHoldingThePipesOfAnExitedVeskCannotOutlastTheTimeLimit) {
    const e2e::scratch_dir base;
    const e2e::scratch_dir pids;
    const e2e::scratch_dir done;
    // The vesk exits at once, successfully; only its helper keeps the pipes
    // open, for far longer than the limit.
    const auto result = e2e::run_intake_with_fake(
        {"--exact", "stdin_body_accepted"},
        homes_under(base.path(), {{"VESK_TEST_TIMEOUT", "2"},
                                  {"FAKE_VESK_STDERR", "NEW-ALARM-SCHEDULED"},
                                  {"FAKE_VESK_PID_DIR", pids.path()},
                                  {"FAKE_VESK_DONE_DIR", done.path()},
                                  {"FAKE_VESK_PIPE_HELPER_MS", "30000"}}));
    EXPECT_EQ(result.code, 101u) << result.out << result.err;
    EXPECT_NE(result.out.find("failed at tests\\new_alarm_intake:48:10:\n"
                              "spawn vesk: TimedOut: still running after the time limit of 2s; "
                              "ended with the processes it started\n"),
              std::string::npos)
        << result.out;
    EXPECT_EQ(e2e::recorded_pids(pids.path()).size(), 2u);
    EXPECT_EQ(e2e::recorded_pids(done.path()), std::vector<std::uint64_t>{});
    EXPECT_EQ(e2e::fakes_left_running(pids.path(), 3s), std::vector<std::uint64_t>{});
    EXPECT_EQ(e2e::leftover_homes(base.path()), std::vector<std::string>{});
}

TEST(LeftoverHelperWin32, AHelperWorkingInTheHomeIsEndedWithItsCaseAndTheHomeGoes) {
    const e2e::scratch_dir base;
    const e2e::scratch_dir pids;
    const e2e::scratch_dir done;
    // Each vesk exits at once; its helper keeps a file in the home open
    // without delete sharing, which blocks the home's removal while it lives.
    const auto result = e2e::run_intake_with_fake(
        {"--test-threads", "1"},
        homes_under(base.path(), {{"FAKE_VESK_STDERR", "NEW-ALARM-SCHEDULED"},
                                  {"FAKE_VESK_EXIT", "0"},
                                  {"FAKE_VESK_PID_DIR", pids.path()},
                                  {"FAKE_VESK_DONE_DIR", done.path()},
                                  {"FAKE_VESK_HOME_HELPER_MS", "60000"}}));
    EXPECT_NE(result.out.find("test stdin_body_accepted ... ok\n"), std::string::npos)
        << result.out << result.err;
    EXPECT_NE(result.out.find("test message_file_body_accepted ... ok\n"), std::string::npos)
        << result.out;
    EXPECT_EQ(e2e::recorded_pids(done.path()), std::vector<std::uint64_t>{});
    EXPECT_EQ(e2e::fakes_left_running(pids.path(), 3s), std::vector<std::uint64_t>{});
    EXPECT_EQ(e2e::leftover_homes(base.path()), std::vector<std::string>{});
}

}  // namespace
