// Checks on threads that a case starts.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <mutex>
#include <thread>

#include <vesk_test/death.hpp>
#include <vesk_test/golden.hpp>
#include <vesk_test/threads.hpp>
#include <vesk_test/vesk_test.hpp>

VESK_TEST(thread_handed_the_case) {
    std::atomic<bool> went_on{false};
    std::thread worker([c = vesk_test::this_case(), &went_on] {
        vesk_test::case_scope scope(c);
        VESK_CHECK(6 * 7 == 41);
        went_on = true;
    });
    worker.join();
    std::cout << "worker went on: " << (went_on ? "yes" : "no") << "\n";
}

VESK_TEST(thread_in_this_case) {
    std::atomic<bool> went_on{false};
    std::thread worker(vesk_test::in_this_case([&went_on] {
        vesk_test::fail("the helper gave up");
        went_on = true;
    }));
    worker.join();
    std::cout << "worker went on: " << (went_on ? "yes" : "no") << "\n";
}

VESK_TEST(thread_not_handed_the_case) {
    std::thread worker([] { VESK_CHECK(2 + 2 == 5); });
    worker.join();
}

namespace {

// Two cases that run side by side until the stray thread has failed, so that
// a thread which neither case handed itself fails while two cases run.
std::mutex both_mutex;
std::condition_variable changed;
int running = 0;
bool stray_done = false;

void wait_until(const std::function<bool()>& ready) {
    std::unique_lock lock(both_mutex);
    changed.wait_for(lock, std::chrono::seconds(10), ready);
}

void mark(int& count) {
    {
        const std::lock_guard lock(both_mutex);
        ++count;
    }
    changed.notify_all();
}

}  // namespace

VESK_TEST(two_running_stray_thread) {
    mark(running);
    wait_until([] { return running == 2; });
    std::thread worker([] { VESK_CHECK(2 + 2 == 5); });
    worker.join();
    {
        const std::lock_guard lock(both_mutex);
        stray_done = true;
    }
    changed.notify_all();
}

VESK_TEST(two_running_partner) {
    mark(running);
    wait_until([] { return stray_done; });
}

// The checks that fail a case without throwing on a thread handed it with
// case_scope, as VESK_CHECK does: a golden file and death checks, one that
// holds and one that fails (their statements run in a process started
// again, which reaches them on this thread as the case runs there).
VESK_TEST(thread_handed_other_checks) {
    std::atomic<bool> went_on{false};
    std::thread worker([c = vesk_test::this_case(), &went_on] {
        vesk_test::case_scope scope(c);
        vesk_test::check_golden("text", "../outside.txt");
        VESK_CHECK_DEATH(
            {
                std::fputs("helper gives up\n", stderr);
                std::abort();
            },
            "gives up");
        VESK_CHECK_DEATH(std::fputs("helper still here\n", stderr), "");
        went_on = true;
    });
    worker.join();
    std::cout << "worker went on: " << (went_on ? "yes" : "no") << "\n";
}
