// Cases that end the process in the middle of a run, for the end-to-end tests
// of how the runner takes it.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <vesk_test/programs.hpp>
#include <vesk_test/tables.hpp>
#include <vesk_test/threads.hpp>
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

// Calls exit on a thread it was handed to: the call is the case's. Ignored,
// so that only the runs that ask for it (`--ignored`) end by it.
VESK_TEST(exit_on_handed_thread, vesk_test::ignored("ends the run on purpose")) {
    std::cout << "output before exit\n";
    std::thread(vesk_test::in_this_case([] { std::exit(0); })).join();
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

namespace {

struct race_row {
    std::string label;
    bool exits;
};

// Short cases, two of which call exit at the same moment while the others
// keep starting and ending on the remaining threads: both the exit handler
// and the cases still running use the runner's process-wide state then.
// Ignored, so that only the runs that ask for it (`--ignored exit_race`) see
// it.
std::vector<race_row> race_rows() {
    std::vector<race_row> rows;
    for (int i = 0; i < 80; ++i) {
        const std::string number = (i < 10 ? "0" : "") + std::to_string(i);
        rows.push_back({"row_" + number, i == 10 || i == 11});
    }
    return rows;
}

}  // namespace

VESK_TEST_TABLE(exit_race, race_rows(), row, vesk_test::ignored("ends the run on purpose")) {
    if (!row.exits) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return;
    }
    static std::atomic<int> arrived{0};
    arrived.fetch_add(1);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (arrived.load() < 2 && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::yield();
    }
    std::exit(0);
}
