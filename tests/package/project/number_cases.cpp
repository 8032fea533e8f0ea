/*
 * One case passes and one fails by a direct call.
 */
#include <vesk_test/vesk_test.hpp>

VESK_TEST(numbers_add) {
    VESK_CHECK(2 + 2 == 4);
}

VESK_TEST(numbers_fail_by_hand) {
    vesk_test::fail("seven is not even");  // the failing call
}
