// Cases that end the process in the middle of a run, for the end-to-end tests
// of how the runner takes it.
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <thread>

#include <vesk_test/vesk_test.hpp>

// Leaves an isolated home behind and prints before calling exit: the run
// must still remove the one and show the other. It waits a little first, so
// that in a run with several threads `sleeps` is running by then.
VESK_TEST(calls_exit) {
    const auto home = vesk_test::check(vesk_test::temp_dir::create());
    std::cout << "output before exit\n";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::exit(0);
}

VESK_TEST(sleeps) {
    std::this_thread::sleep_for(std::chrono::seconds(2));
}

VESK_TEST(passes) {}

// Loses a block on purpose: a leak check at the end of the run must see it.
int* volatile lost_block = nullptr;
VESK_TEST(leaks) {
    lost_block = new int[16];
    lost_block = nullptr;
}
