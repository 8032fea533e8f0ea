// Case execution on the calling thread: time limits at their boundary, and
// what happens when the operating system refuses a case thread.
#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

#include "runner/execution/capture.hpp"
#include "runner/execution/execution.hpp"
#include "runner/execution/failure.hpp"
#include "tests/unit/unit_case.hpp"

namespace {

using namespace std::chrono_literals;
using vesk_test::runner::case_outcome;
using kind = case_outcome::kind;

// Turns enforcement on and sets the integration pair to 100 ms and 200 ms; the tests below depend
// on the second value as the critical one. Kinds other than integration keep whatever time_limits
// holds by default.
vesk_test::runner::time_limits enforced() {
    vesk_test::runner::time_limits limits;
    limits.enforce = true;
    limits.integration = {100ms, 200ms};
    return limits;
}

TEST(TimeLimit, ReachingTheCriticalLimitExactlyIsExceeded) {
    const auto limits = std::optional<vesk_test::runner::time_limits>(enforced());
    // Passes one duration through apply_time_limit and keeps only the resulting kind. The defaults
    // describe an integration case that passed, so a call names just what differs from that.
    const auto at = [&](std::chrono::nanoseconds d, kind before = kind::ok,
                        vesk_test::runner::case_kind k =
                            vesk_test::runner::case_kind::integration) {
        return vesk_test::runner::apply_time_limit(case_outcome{before, {}, {}}, d, limits, k).type;
    };
    // The limit is inclusive: 199,999,999 ns stays ok although it is past the first value of 100
    // ms, and one nanosecond more is exceeded.
    EXPECT_EQ(at(200ms - 1ns), kind::ok);
    EXPECT_EQ(at(200ms), kind::time_limit_exceeded);
    EXPECT_EQ(at(5s), kind::time_limit_exceeded);
    // A failed case stays failed whatever its duration.
    EXPECT_EQ(at(5s, kind::failed), kind::failed);
    // Unknown kinds have the fixed 120 s critical limit.
    EXPECT_EQ(at(119s, kind::ok, vesk_test::runner::case_kind::unknown), kind::ok);
    EXPECT_EQ(at(120s, kind::ok, vesk_test::runner::case_kind::unknown), kind::time_limit_exceeded);
    // Reported but not enforced: nothing changes.
    auto reported = enforced();
    // Only this flag differs from enforced(), so the 5 s that gave time_limit_exceeded above must
    // now leave the outcome ok.
    reported.enforce = false;
    EXPECT_EQ(vesk_test::runner::apply_time_limit(case_outcome{}, 5s, reported,
                                                  vesk_test::runner::case_kind::integration)
                  .type,
              kind::ok);
}

// The text is expected back as the whole captured output, so it has to stay equal to the string in
// the test that uses it.
void prints_something() {
    std::cout << "printed on the main thread";
}

vesk_test::runner::case_descriptor a_case(vesk_test::runner::plain_body body) {
    return unit_case("refused_case", body);
}

// Makes a starter that ignores the stack size and the body and returns an error, so a case that
// still runs was run by the executor itself. The error number and text are the same for every
// caller; only the kind decides between the fallback to the calling thread and the end of the
// process.
vesk_test::runner::thread_starter refusing(vesk_test::platform::error_kind why) {
    return [why](std::size_t, std::function<void()>)
               -> vesk_test::platform::result<vesk_test::platform::thread_handle> {
        return vesk_test::platform::error{why, 11, "Resource temporarily unavailable",
                                          std::nullopt};
    };
}

TEST(CaseExecutor, AThreadLimitRunsTheCaseOnTheCallingThread) {
    vesk_test::runner::install_capture_dispatcher();
    // Declared before the executor that is given it, so it is destroyed after the executor.
    vesk_test::runner::completion_queue queue;
    vesk_test::runner::case_executor executor(
        {}, queue, refusing(vesk_test::platform::error_kind::would_block));
    const std::uint64_t ticket = executor.start(a_case(prints_something));
    // Delivered before start() returned: the case ran right here.
    auto done = queue.receive_until(std::chrono::steady_clock::now());
    // An empty result must end the test here, because the lines below dereference it.
    ASSERT_TRUE(done.has_value());
    executor.collect(*done);
    EXPECT_EQ(done->ticket, ticket);
    EXPECT_EQ(done->outcome.type, kind::ok);
    EXPECT_EQ(done->output, "printed on the main thread");
}

// An exception type whose text is missing: taking the text in for the
// outcome fails inside the runner's own work, after the body has ended.
struct textless_exception : std::exception {
    const char* what() const noexcept override { return nullptr; }
};

void throws_textless() {
    // Written before the throw to show that output from a body survives when its outcome cannot be
    // built normally.
    std::cout << "printed before the throw\n";
    throw textless_exception();
}

TEST(CaseExecutor, AFailureOfTheRunnersOwnWorkStillDeliversTheCase) {
    vesk_test::runner::install_capture_dispatcher();
    vesk_test::runner::completion_queue queue;
    // With no starter given the executor uses its default one, so the completion may come from
    // another thread; hence the wait of up to 60 s, where the refused case above needed none.
    vesk_test::runner::case_executor executor({}, queue);
    const std::uint64_t ticket = executor.start(a_case(throws_textless));
    auto done = queue.receive_until(std::chrono::steady_clock::now() + 60s);
    ASSERT_TRUE(done.has_value()) << "no completion arrived";
    executor.collect(*done);
    EXPECT_EQ(done->ticket, ticket);
    EXPECT_EQ(done->outcome.type, kind::failed_with_message);
    // rfind with position 0 can match only at the start, so this tests for a prefix. What follows
    // the colon is left open, as is any output after the printed line below.
    EXPECT_EQ(done->outcome.message.rfind("the runner failed while running this case: ", 0), 0u)
        << done->outcome.message;
    EXPECT_EQ(done->output.rfind("printed before the throw\n", 0), 0u) << done->output;
    // Nothing else arrives for it.
    EXPECT_FALSE(queue.receive_until(std::chrono::steady_clock::now() + 100ms).has_value());
}

void fails_here() {
    vesk_test::runner::fail("failed on purpose", {"tests/executor_test.cpp", 1, 1});
}

// The id in a failure report: "thread 'NAME' (ID) failed at".
std::uint64_t reported_id(const std::string& output) {
    // In "thread 'main' (1) failed at" the quote is at 12 and the closing bracket at 16; skipping
    // the three characters of "' (" gives substr(15, 1), which is "1".
    const auto open = output.find("' (");
    const auto close = output.find(") failed at", open);
    if (open == std::string::npos || close == std::string::npos) {
        ADD_FAILURE() << "no failure report in " << output;
        // ADD_FAILURE does not stop the test, so a value is still needed; the test has already
        // failed by then.
        return 0;
    }
    return std::stoull(output.substr(open + 3, close - open - 3));
}

TEST(CaseExecutor, ARefusedThreadTakesNoThreadId) {
    vesk_test::runner::install_capture_dispatcher();
    vesk_test::runner::completion_queue queue;
    // Counts every call of the starter, refused ones included. The lambda holds it by reference,
    // so it must outlive the executor.
    int starts = 0;
    // The second start is refused; the others start real threads.
    const vesk_test::runner::thread_starter second_refused = [&starts](std::size_t stack,
                                                                       std::function<void()> body)
        -> vesk_test::platform::result<vesk_test::platform::thread_handle> {
        // The increment comes first, so calls 1 and 3 go on to start_thread and call 2 is refused.
        if (++starts == 2) {
            return vesk_test::platform::error{vesk_test::platform::error_kind::would_block, 11,
                                              "Resource temporarily unavailable", std::nullopt};
        }
        return vesk_test::platform::start_thread(stack, std::move(body));
    };
    vesk_test::runner::case_executor executor({}, queue, second_refused);
    std::vector<std::string> outputs;
    for (int i = 0; i < 3; ++i) {
        executor.start(a_case(fails_here));
        // Each case is received and collected before the next one starts, which keeps outputs[i]
        // the output of case i and the ids in starting order.
        auto done = queue.receive_until(std::chrono::steady_clock::now() + 60s);
        ASSERT_TRUE(done.has_value());
        executor.collect(*done);
        EXPECT_EQ(done->outcome.type, kind::failed);
        outputs.push_back(done->output);
    }
    // The refused case ran on this thread, as main.
    EXPECT_NE(outputs[1].find("thread 'main' (1) failed at"), std::string::npos) << outputs[1];
    // If the first case reports id 5, the third must report 6; a refused start that used up an id
    // would make it 7.
    EXPECT_EQ(reported_id(outputs[2]), reported_id(outputs[0]) + 1);
}

TEST(CaseExecutorDeathTest, AnyOtherRefusalStopsWithTheSpawnMessage) {
    // In this style the child runs the test binary anew instead of continuing from a bare fork,
    // which matters because other tests here start threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The queue and executor are built inside the statement, so they exist only in the child. It
    // must exit with 101 and print the message, which ends in the text from refusing(); a start()
    // that returned would fail the test.
    EXPECT_EXIT(
        {
            vesk_test::runner::completion_queue queue;
            vesk_test::runner::case_executor executor(
                {}, queue, refusing(vesk_test::platform::error_kind::other));
            executor.start(a_case(prints_something));
        },
        testing::ExitedWithCode(101),
        "failed to spawn thread to run test: Resource temporarily unavailable");
}

}  // namespace
