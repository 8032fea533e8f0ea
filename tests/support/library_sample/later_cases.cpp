// Cases written with the public header only, registered out of name order,
// for the end-to-end tests of registration, attributes and failure positions.
#include <string>

#include <vesk_test/programs.hpp>
#include <vesk_test/vesk_test.hpp>

VESK_TEST(zeta_passes) {
    VESK_CHECK(1 + 1 == 2);
}

VESK_TEST(check_fails) {
    const int hours = 3;
    VESK_CHECK(hours * 2 == 7);  // marker: failing check
}

VESK_TEST(fail_with_message) {
    vesk_test::fail("the alarm did not ring");  // marker: failing call
}

VESK_TEST(result_check_fails) {
    vesk_test::check(vesk_test::read_file("no/such/file/here"));  // marker: failing result check
}

VESK_TEST(ignored_with_reason, vesk_test::ignored("needs a real clock")) {
    vesk_test::fail("an ignored case never runs");
}
