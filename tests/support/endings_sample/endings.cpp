// Cases that end badly, one way each, for the end-to-end tests of how a run
// reports a crash, a hang and a stop. Names sort so that `b_fails` and
// `b_passes` run before the others in a run on one thread.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include <vesk_test/threads.hpp>
#include <vesk_test/vesk_test.hpp>

namespace {

// Writes to an address in the never-mapped first page; on Windows an access
// violation, an unhandled structured exception. Not null itself, so that the
// undefined-behaviour checker of the sanitizer lane lets the fault happen.
void write_to_null() {
    volatile int* volatile nowhere = reinterpret_cast<volatile int*>(std::uintptr_t{16});
    *nowhere = 1;
}

}  // namespace

VESK_TEST(b_fails) {
    std::cout << "output of b_fails\n";
    vesk_test::fail("b_fails failed <on purpose> & \"quoted\"");
}

VESK_TEST(b_passes) {}

VESK_TEST(b_skips) {
    vesk_test::skip("no network here");
}

VESK_TEST(b_ignored, vesk_test::ignored("not on this machine")) {}

VESK_TEST(c_null_deref) {
    std::cout << "output before the crash\n";
    write_to_null();
}

VESK_TEST(c_null_deref_on_helper_thread) {
    std::cout << "output before the crash\n";
    std::thread(write_to_null).join();
}

// The thread is handed the case: its crash is the case's, also while other
// cases run.
VESK_TEST(c_null_deref_on_handed_thread) {
    std::cout << "output before the crash\n";
    std::thread(vesk_test::in_this_case([] { write_to_null(); })).join();
}

VESK_TEST(c_aborts) {
    std::cout << "output before the abort\n";
    std::abort();
}

VESK_TEST(c_terminates) {
    std::cout << "output before terminate\n";
    std::terminate();
}

// Sleeps for an hour, or ENDINGS_HANG_MS milliseconds.
VESK_TEST(c_hangs) {
    std::cout << "output before the hang\n";
    const char* ms = std::getenv("ENDINGS_HANG_MS");
    std::this_thread::sleep_for(
        std::chrono::milliseconds(ms != nullptr ? std::stoll(ms) : 3600000));
}

// Fails its first try and ends the run on its retry (VESK_TEST_RETRIES; the
// tries share the process in the default mode): by an abort, or, when
// ENDINGS_RETRY_HANG names a file, by making that file and waiting to be
// stopped from outside.
VESK_TEST(d_fails_then_ends_the_run) {
    static std::atomic<int> tries{0};
    const int try_number = ++tries;
    std::cout << "printed on try " << try_number << "\n";
    if (try_number == 1) {
        vesk_test::fail("failed on try 1");
    }
    if (const char* hanging = std::getenv("ENDINGS_RETRY_HANG")) {
        std::ofstream(hanging) << "hanging\n";
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    std::abort();
}
