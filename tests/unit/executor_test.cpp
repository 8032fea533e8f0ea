// Case execution on the calling thread: time limits at their boundary, and
// what happens when the operating system refuses a case thread.
#include <gtest/gtest.h>

#include <iostream>

#include "runner/execution/capture.hpp"
#include "runner/execution/execution.hpp"

namespace {

using namespace std::chrono_literals;
using runner::case_outcome;
using kind = case_outcome::kind;

runner::time_limits enforced() {
    runner::time_limits limits;
    limits.enforce = true;
    limits.integration = {100ms, 200ms};
    return limits;
}

TEST(TimeLimit, ReachingTheCriticalLimitExactlyIsExceeded) {
    const auto limits = std::optional<runner::time_limits>(enforced());
    const auto at = [&](std::chrono::nanoseconds d, kind before = kind::ok,
                        runner::case_kind k = runner::case_kind::integration) {
        return runner::apply_time_limit(case_outcome{before, {}, {}}, d, limits, k).type;
    };
    EXPECT_EQ(at(200ms - 1ns), kind::ok);
    EXPECT_EQ(at(200ms), kind::time_limit_exceeded);
    EXPECT_EQ(at(5s), kind::time_limit_exceeded);
    // A failed case stays failed whatever its duration.
    EXPECT_EQ(at(5s, kind::failed), kind::failed);
    // Unknown kinds have the fixed 120 s critical limit.
    EXPECT_EQ(at(119s, kind::ok, runner::case_kind::unknown), kind::ok);
    EXPECT_EQ(at(120s, kind::ok, runner::case_kind::unknown), kind::time_limit_exceeded);
    // Reported but not enforced: nothing changes.
    auto reported = enforced();
    reported.enforce = false;
    EXPECT_EQ(
        runner::apply_time_limit(case_outcome{}, 5s, reported, runner::case_kind::integration).type,
        kind::ok);
}

void prints_something() {
    std::cout << "printed on the main thread";
}

runner::case_descriptor a_case(runner::plain_body body) {
    return runner::case_descriptor{.name = "refused_case",
                                   .ignore = false,
                                   .ignore_message = std::nullopt,
                                   .source_path = "",
                                   .start_line = 1,
                                   .start_col = 1,
                                   .end_line = 1,
                                   .end_col = 1,
                                   .should_fail = {},
                                   .compile_fail = false,
                                   .no_run = false,
                                   .kind = runner::case_kind::unit,
                                   .body = body};
}

runner::thread_starter refusing(platform::error_kind why) {
    return [why](std::size_t, std::function<void()>) -> platform::result<platform::thread_handle> {
        return platform::error{why, 11, "Resource temporarily unavailable", std::nullopt};
    };
}

TEST(CaseExecutor, AThreadLimitRunsTheCaseOnTheCallingThread) {
    runner::install_capture_dispatcher();
    runner::completion_queue queue;
    runner::case_executor executor({}, queue, refusing(platform::error_kind::would_block));
    const std::uint64_t ticket = executor.start(a_case(prints_something));
    // Delivered before start() returned: the case ran right here.
    auto done = queue.receive_until(std::chrono::steady_clock::now());
    ASSERT_TRUE(done.has_value());
    executor.collect(*done);
    EXPECT_EQ(done->ticket, ticket);
    EXPECT_EQ(done->outcome.type, kind::ok);
    EXPECT_EQ(done->output, "printed on the main thread");
}

TEST(CaseExecutorDeathTest, AnyOtherRefusalStopsWithTheSpawnMessage) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            runner::completion_queue queue;
            runner::case_executor executor({}, queue, refusing(platform::error_kind::other));
            executor.start(a_case(prints_something));
        },
        testing::ExitedWithCode(101),
        "failed to spawn thread to run test: Resource temporarily unavailable");
}

}  // namespace
