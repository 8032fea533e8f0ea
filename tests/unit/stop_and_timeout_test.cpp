// The pure pieces of stopping a run and of the case timeout: reading
// VESK_TEST_TIMEOUT, the time-limit error and the interruption line.
#include <gtest/gtest.h>

#include <string>

#include "platform/process.hpp"
#include "runner/driver/stopping.hpp"
#include "runner/options/settings.hpp"

namespace {

using std::chrono::milliseconds;

TEST(CaseTimeoutSetting, ReadsWholePositiveSecondsLikeTheThreadCount) {
    const auto seconds = [](std::string_view value) {
        return vesk_test::runner::parse_case_timeout_setting(value);
    };
    EXPECT_EQ(std::get<milliseconds>(seconds("1")), milliseconds(1000));
    EXPECT_EQ(std::get<milliseconds>(seconds("+90")), milliseconds(90000));
    // Beyond what milliseconds hold: never reached, so it saturates.
    EXPECT_EQ(std::get<milliseconds>(seconds("18446744073709551615")), milliseconds::max());
    for (const std::string value :
         {"0", "+0", "", "abc", "-1", " 2", "1.5", "2s", "18446744073709551616"}) {
        const auto parsed = seconds(value);
        ASSERT_TRUE(std::holds_alternative<vesk_test::runner::setting_failure>(parsed)) << value;
        EXPECT_EQ(std::get<vesk_test::runner::setting_failure>(parsed).message,
                  "VESK_TEST_TIMEOUT is `" + value + "`, should be a positive number of seconds.");
    }
}

TEST(TimeLimitError, NamesTheLimitInSeconds) {
    EXPECT_EQ(vesk_test::platform::debug_rendering(
                  vesk_test::platform::time_limit_error(milliseconds(2000))),
              "TimedOut: still running after the time limit of 2s; ended with the processes it "
              "started");
    EXPECT_EQ(vesk_test::platform::time_limit_error(milliseconds(1500)).message.substr(0, 38),
              "still running after the time limit of ");
    EXPECT_NE(vesk_test::platform::time_limit_error(milliseconds(1500)).message.find(" 1.5s;"),
              std::string::npos);
    EXPECT_NE(vesk_test::platform::time_limit_error(milliseconds(20)).message.find(" 0.02s;"),
              std::string::npos);
}

TEST(InterruptionLine, NamesTheRequestAndCountsTheStoppedCases) {
    EXPECT_EQ(vesk_test::runner::interruption_line("SIGINT", 1),
              "test run interrupted by SIGINT: 1 running test stopped\n");
    EXPECT_EQ(vesk_test::runner::interruption_line("SIGTERM", 0),
              "test run interrupted by SIGTERM: 0 running tests stopped\n");
    EXPECT_EQ(vesk_test::runner::interruption_line("Ctrl-C", 3),
              "test run interrupted by Ctrl-C: 3 running tests stopped\n");
}

}  // namespace
