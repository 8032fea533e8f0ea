// The process's one watcher thread: wakes reach their channel's duty with
// their codes, a duty's due time is kept, and a duty that waits inside
// keep_watching_for still gets the other channel's wakes. This test process
// gives both channels duties of its own; no runner code of it watches.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/system/watcher.hpp"

namespace {

using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;

std::atomic<int> stop_code{-1};
std::atomic<int> crash_code{-1};
std::atomic<int> dues{0};
std::atomic<bool> duty_on_watcher{false};
std::atomic<bool> stop_seen_while_waiting{false};
clock_type::time_point stop_due = clock_type::time_point::max();

void on_stop(int code) {
    duty_on_watcher.store(vesk_test::platform::on_watcher_thread());
    stop_code.store(code);
}

clock_type::time_point next_stop_due() {
    return stop_due;
}

void on_stop_due() {
    ++dues;
    stop_due = clock_type::now() + 20ms;
}

// Waits in the watcher for the stop channel's next wake, as a crash report
// waits for the run's report.
void on_crash(int code) {
    crash_code.store(code);
    const int before = stop_code.load();
    vesk_test::platform::keep_watching_for(2s);
    stop_seen_while_waiting.store(stop_code.load() != before);
}

template <class Ready>
bool eventually(Ready ready) {
    const auto until = clock_type::now() + 10s;
    while (!ready()) {
        if (clock_type::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST(Watcher, HandsEachWakeToItsChannelKeepsDueTimesAndServesWhileADutyWaits) {
    using vesk_test::platform::watch_channel;
    stop_due = clock_type::now() + 20ms;
    ASSERT_TRUE(
        vesk_test::platform::watch(watch_channel::stop, {on_stop, next_stop_due, on_stop_due}));
    ASSERT_TRUE(vesk_test::platform::watch(watch_channel::crash, {on_crash, nullptr, nullptr}));
    EXPECT_FALSE(vesk_test::platform::on_watcher_thread());

    // The due duty runs again and again, a few times in a tenth of a second.
    EXPECT_TRUE(eventually([] { return dues.load() >= 3; }));

    vesk_test::platform::wake_watcher(watch_channel::stop, 15);
    EXPECT_TRUE(eventually([] { return stop_code.load() == 15; }));
    EXPECT_TRUE(duty_on_watcher.load());
    EXPECT_EQ(crash_code.load(), -1);

    // While the crash duty waits, a stop wake is still handed on.
    vesk_test::platform::wake_watcher(watch_channel::crash, 1);
    EXPECT_TRUE(eventually([] { return crash_code.load() == 1; }));
    vesk_test::platform::wake_watcher(watch_channel::stop, 2);
    EXPECT_TRUE(eventually([] { return stop_code.load() == 2; }));
    EXPECT_TRUE(eventually([] { return stop_seen_while_waiting.load(); }));
}

}  // namespace
