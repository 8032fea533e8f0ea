// More cases of the library sample, in a second file.
#include <vesk_test/bench.hpp>
#include <vesk_test/vesk_test.hpp>

VESK_TEST(alpha_passes) {}

// The expectation names no text, so a plain failed check meets it.
VESK_TEST(expected_failure_any, vesk_test::expected_failure()) {
    VESK_CHECK(false);
}

// The expected words are only part of the message below.
VESK_TEST(expected_failure_text, vesk_test::expected_failure("did not ring")) {
    vesk_test::fail("the alarm did not ring in time");
}

// The body fails, but its message lacks "rang twice", so the expectation is not met.
VESK_TEST(expected_failure_other_text, vesk_test::expected_failure("rang twice")) {
    vesk_test::fail("the alarm did not ring");
}

VESK_TEST(ignored_plain, vesk_test::ignored()) {}

VESK_BENCHMARK(bench_adds, timer) {
    timer.iter([] {
        // Volatile keeps the addition from being optimised away.
        volatile int sum = 0;
        sum = sum + 1;
    });
}
