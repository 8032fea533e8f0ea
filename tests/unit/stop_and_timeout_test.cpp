// The pure pieces of stopping a run and of the case timeout: reading
// VESK_TEST_TIMEOUT, the time-limit error and the interruption line.
#include <gtest/gtest.h>

#include <string>

#include "platform/process/process.hpp"
#include "runner/driver/stopping.hpp"
#include "runner/execution/execution.hpp"
#include "runner/options/settings.hpp"
#include "tests/unit/unit_case.hpp"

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

vesk_test::runner::completed_case completed(std::uint64_t ticket) {
    vesk_test::runner::completed_case done{unit_case("a_case"), {}, std::nullopt, {}, ticket};
    return done;
}

// A case that completed before the stop came is taken and reported; the
// stop comes next, and before any new case starts.
TEST(CompletionQueue, TakesCompletionsThatCameBeforeTheStopFirst) {
    vesk_test::runner::completion_queue queue;
    queue.send(completed(1));
    queue.post_stop({2, "SIGINT"});
    EXPECT_EQ(queue.receive().ticket, 1u);
    EXPECT_THROW(queue.check_stop(), vesk_test::runner::run_stopped);
    queue.send(completed(2));
    queue.post_stop({15, "SIGTERM"});
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    EXPECT_EQ(queue.receive_until(until)->ticket, 2u);
    EXPECT_THROW((void)queue.receive_until(until), vesk_test::runner::run_stopped);
}

// A stop that nothing took is handed over when the process is about to end;
// after that, stops are ignored.
TEST(CompletionQueue, HandsAnUntakenStopToTheEndOfTheProcess) {
    vesk_test::runner::completion_queue queue;
    queue.post_stop({15, "SIGTERM"});
    const auto pending = queue.close();
    ASSERT_TRUE(pending.has_value());
    EXPECT_EQ(pending->code, 15);
    queue.post_stop({2, "SIGINT"});
    EXPECT_NO_THROW(queue.check_stop());
    EXPECT_FALSE(queue.close().has_value());
}

}  // namespace
