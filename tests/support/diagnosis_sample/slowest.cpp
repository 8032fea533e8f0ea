// Cases that take known times, for the list of the slowest cases; they
// sleep only with SAMPLE_SLEEP set, so that other runs stay quick.
#include <chrono>
#include <cstdlib>
#include <thread>

#include <vesk_test/vesk_test.hpp>

namespace {

void sleep_ms(int ms) {
    if (std::getenv("SAMPLE_SLEEP") != nullptr) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
}

}  // namespace

VESK_TEST(timed_short, vesk_test::tags("timed")) {
    sleep_ms(250);
}

VESK_TEST(timed_long, vesk_test::tags("timed")) {
    sleep_ms(750);
}

VESK_TEST(timed_none, vesk_test::tags("timed")) {}

VESK_TEST(timed_fails, vesk_test::tags("timed")) {
    sleep_ms(500);
    vesk_test::fail("a failed case is listed too");
}
