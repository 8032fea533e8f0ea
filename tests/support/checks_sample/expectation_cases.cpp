// Expectations and failures that a case body cannot swallow.
#include <iostream>
#include <stdexcept>

#include <vesk_test/vesk_test.hpp>

VESK_TEST(expectations_go_on) {
    const int hours = 2;
    // With hours at 2 both expectations fail, and the line printed after each shows that the body
    // went on.
    VESK_EXPECT(hours == 3, "first");
    std::cout << "after the first expectation\n";
    VESK_EXPECT(hours > 5, "second");
    std::cout << "after the second expectation\n";
}

VESK_TEST(expectation_then_ending_check) {
    VESK_EXPECT(1 + 1 == 3);
    VESK_CHECK(2 + 2 == 5);
    std::cout << "never printed\n";
}

// The awaited text is in the second message only, so looking at the first failure alone would not
// find it.
VESK_TEST(expected_failure_of_a_later_expectation, vesk_test::expected_failure("second one")) {
    VESK_EXPECT(1 == 2, "first one");
    VESK_EXPECT(3 == 4, "second one");
}

VESK_TEST(swallowed_check) {
    try {
        // The handler below takes whatever is thrown here, so no exception leaves the body to
        // report the failure.
        VESK_CHECK(1 + 1 == 3);
    } catch (...) {
    }
}

VESK_TEST(swallowed_fail) {
    try {
        vesk_test::fail("the alarm did not ring");
    } catch (const std::exception&) {
    }
}
