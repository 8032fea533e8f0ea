// The exception checks: each passing form, and each way of failing.
#include <stdexcept>
#include <string>

#include <vesk_test/vesk_test.hpp>

namespace {

int parse_digit(const std::string& text) {
    if (text.size() != 1) {
        throw std::invalid_argument("not one character: " + text);
    }
    if (text[0] < '0' || text[0] > '9') {
        throw std::out_of_range("not a digit: " + text);
    }
    return text[0] - '0';
}

void throws_int() {
    throw 42;
}

void fails_a_check_inside() {
    VESK_CHECK(parse_digit("4") == 5);  // marker: check inside
}

}  // namespace

VESK_TEST(throws_checks_pass) {
    VESK_CHECK_THROWS(parse_digit("12"));
    VESK_CHECK_THROWS(throws_int());
    VESK_CHECK_THROWS_AS(parse_digit("12"), std::invalid_argument);
    VESK_CHECK_THROWS_AS(parse_digit("x"), std::logic_error);
    VESK_CHECK_THROWS_AS(throws_int(), int);
    VESK_CHECK_NOTHROW(parse_digit("7"));
}

VESK_TEST(throws_nothing_thrown) {
    VESK_CHECK_THROWS(parse_digit("7"));  // marker: throws nothing
}

VESK_TEST(throws_as_nothing_thrown) {
    VESK_CHECK_THROWS_AS(parse_digit("7"), std::invalid_argument);  // marker: as nothing
}

VESK_TEST(throws_as_other_type) {
    VESK_CHECK_THROWS_AS(parse_digit("x"), std::invalid_argument);  // marker: as other
}

VESK_TEST(throws_as_non_standard) {
    VESK_CHECK_THROWS_AS(throws_int(), std::exception);  // marker: as non-standard
}

VESK_TEST(nothrow_threw) {
    VESK_CHECK_NOTHROW(parse_digit("12"));  // marker: nothrow
}

// A failed check inside the expression is the case's failure, not an
// exception that the checks take for the one expected.
VESK_TEST(throws_lets_failures_through) {
    VESK_CHECK_THROWS(fails_a_check_inside());
}

VESK_TEST(throws_as_lets_failures_through) {
    VESK_CHECK_THROWS_AS(fails_a_check_inside(), std::exception);
}

VESK_TEST(nothrow_lets_failures_through) {
    VESK_CHECK_NOTHROW(fails_a_check_inside());
}
