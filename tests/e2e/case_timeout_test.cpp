// The opt-in case timeout VESK_TEST_TIMEOUT: a case whose vesk is still
// running at the limit fails with a TimedOut error, its vesk and what that
// started are ended, its home removed, and the other cases go on. A
// malformed value stops a run at its start; listing and help never read it.
#include <gtest/gtest.h>

#include "e2e/fake_processes.hpp"
#include "e2e/harness.hpp"

namespace {

using namespace std::chrono_literals;

e2e::env_list homes_under(const std::string& base, e2e::env_list env) {
    for (const char* name : {"TMPDIR", "TMP", "TEMP"}) {
        env.emplace_back(name, base);
    }
    return env;
}

TEST(CaseTimeout, EndsTheHangingCaseOnlyAndLeavesNothing) {
    const e2e::scratch_dir base;
    const e2e::scratch_dir pids;
    const e2e::scratch_dir done;
    // The positional case alone passes "--": its vesk hangs with a sleeping
    // grandchild that holds its standard streams; the other two get our own
    // vesk and pass.
    const auto result = e2e::run_intake_with_fake(
        {"--test-threads", "2"},
        homes_under(base.path(), {{"VESK_TEST_TIMEOUT", "10"},
                                  {"FAKE_VESK_ONLY_WITH_ARG", "--"},
                                  {"FAKE_VESK_DELEGATE", e2e::bin_path("vesk")},
                                  {"FAKE_VESK_PID_DIR", pids.path()},
                                  {"FAKE_VESK_DONE_DIR", done.path()},
                                  {"FAKE_VESK_GRANDCHILD_MS", "60000"},
                                  {"FAKE_VESK_SLEEP_MS", "60000"}}));
    EXPECT_EQ(result.code, 101u) << result.out << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_NE(result.out.find("test message_file_body_accepted ... ok\n"), std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("test stdin_body_accepted ... ok\n"), std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("failed at tests\\new_alarm_intake:109:10:\n"
                              "spawn vesk: TimedOut: still running after the time limit of 10s; "
                              "ended with the processes it started\n"),
              std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("test result: FAILED. 2 passed; 1 failed;"), std::string::npos)
        << result.out;
    EXPECT_EQ(e2e::recorded_pids(pids.path()).size(), 2u);
    // Neither lived out its sleep: the tree was ended at the limit, not waited for.
    EXPECT_EQ(e2e::recorded_pids(done.path()), std::vector<std::uint64_t>{});
    EXPECT_EQ(e2e::fakes_left_running(pids.path(), 3s), std::vector<std::uint64_t>{});
    EXPECT_EQ(e2e::leftover_homes(base.path()), std::vector<std::string>{});
}

TEST(CaseTimeout, ChangesNothingForCasesWithinTheLimit) {
    const e2e::scratch_dir base;
    const auto result = e2e::run(
        "new_alarm_intake", {"--test-threads", "1"},
        homes_under(base.path(),
                    {{"VESK_TEST_TIMEOUT", "60"}, {"VESK_BIN_EXE_vesk", e2e::bin_path("vesk")}}));
    EXPECT_EQ(result.code, 0u) << result.out << result.err;
    EXPECT_EQ(e2e::normalise_durations(result.out), e2e::golden("intake_sequential.txt"));
    EXPECT_EQ(result.err, "");
}

class FarCaseTimeout : public testing::TestWithParam<std::string> {};

// A limit beyond what the clock can hold is never reached: the cases run as
// without one.
TEST_P(FarCaseTimeout, IsNoLimit) {
    const e2e::scratch_dir base;
    const auto result =
        e2e::run("new_alarm_intake", {"--test-threads", "1"},
                 homes_under(base.path(), {{"VESK_TEST_TIMEOUT", GetParam()},
                                           {"VESK_BIN_EXE_vesk", e2e::bin_path("vesk")}}));
    EXPECT_EQ(result.code, 0u) << result.out << result.err;
    EXPECT_EQ(e2e::normalise_durations(result.out), e2e::golden("intake_sequential.txt"));
    EXPECT_EQ(result.err, "");
}

INSTANTIATE_TEST_SUITE_P(Values, FarCaseTimeout,
                         testing::Values("9000000000", "10000000000", "18446744073709551615"),
                         [](const auto& param_info) { return "value_" + param_info.param; });

class MalformedCaseTimeout : public testing::TestWithParam<std::string> {};

TEST_P(MalformedCaseTimeout, StopsARunAtItsStartButNotAListing) {
    const e2e::scratch_dir base;
    const auto stopped = e2e::run_intake_with_fake(
        {}, homes_under(base.path(), {{"VESK_TEST_TIMEOUT", GetParam()}}));
    EXPECT_EQ(stopped.code, 101u);
    EXPECT_EQ(stopped.out, "");
    EXPECT_NE(stopped.err.find("\nthread 'main' (1) failed at "), std::string::npos) << stopped.err;
    EXPECT_NE(stopped.err.find("VESK_TEST_TIMEOUT is `" + GetParam() +
                               "`, should be a positive number of seconds.\n"),
              std::string::npos)
        << stopped.err;
    EXPECT_EQ(e2e::leftover_homes(base.path()), std::vector<std::string>{});

    const auto listed =
        e2e::run("new_alarm_intake", {"--list"}, {{"VESK_TEST_TIMEOUT", GetParam()}});
    EXPECT_EQ(listed.code, 0u) << listed.err;
    EXPECT_EQ(listed.out, e2e::golden("intake_list.txt"));
    const auto help = e2e::run("new_alarm_intake", {"--help"}, {{"VESK_TEST_TIMEOUT", GetParam()}});
    EXPECT_EQ(help.code, 0u) << help.err;
}

INSTANTIATE_TEST_SUITE_P(Values, MalformedCaseTimeout, testing::Values("0", "", "abc", "-1", "1.5"),
                         [](const auto& param_info) {
                             std::string name;
                             for (const char c : param_info.param) {
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             }
                             return "value_" + name + "_" + std::to_string(param_info.index);
                         });

}  // namespace
