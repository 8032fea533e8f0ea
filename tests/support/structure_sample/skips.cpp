// Cases that skip themselves at run time, beside ignored cases with the same
// reasons: their reports must not differ but for the names.
#include <iostream>
#include <stdexcept>

#include <vesk_test/vesk_test.hpp>

VESK_TEST(skip_with_reason) {
    vesk_test::skip("needs a real clock");
}

VESK_TEST(ignore_with_reason, vesk_test::ignored("needs a real clock")) {}

VESK_TEST(skip_plain) {
    vesk_test::skip();
}

VESK_TEST(ignore_plain, vesk_test::ignored()) {}

// What a case prints before it skips is dropped, as for a case never run.
VESK_TEST(skip_after_output) {
    std::cout << "looking for a clock\n";
    vesk_test::skip("needs a real clock");
}

// A handler of standard exceptions does not stop a skip.
VESK_TEST(skip_through_handler) {
    try {
        vesk_test::skip("needs a real clock");
    } catch (const std::exception&) {
        vesk_test::fail("the skip was caught as a standard exception");
    }
    vesk_test::fail("the skip did not end the body");
}

// An expectation that failed before the skip keeps the case failed.
VESK_TEST(skip_after_failed_expectation) {
    VESK_EXPECT(1 + 1 == 3);
    vesk_test::skip("needs a real clock");
}
