// Isolation mode on every platform: the reports of ordinary cases are the
// same as in the runner's process, and the setting's off values.
#include <gtest/gtest.h>

#include <regex>

#include "e2e/harness.hpp"

namespace {

using e2e::run;

const e2e::env_list isolated = {{"VESK_TEST_ISOLATE", "1"}};

std::string normalised(const std::string& out) {
    return e2e::normalise_exec_times(e2e::normalise_durations(out));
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
