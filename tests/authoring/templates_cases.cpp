// Template cases: one case per type, named by the type as written, with
// attributes, subcases and a failure in one type only (templates_cases.out
// beside this file holds the run's output).
#include <string>
#include <utility>
#include <vector>

#include <vesk_test/vesk_test.hpp>

namespace {

using int_pair = std::pair<int, int>;

}  // namespace

VESK_TEST_TEMPLATE(default_is_empty, T, int, std::string, std::vector<double>, int_pair) {
    VESK_CHECK(T{} == T());
}

// Fails for char alone.
VESK_TEST_TEMPLATE(holds_a_thousand, T, char, short, long long) {
    VESK_CHECK(static_cast<long long>(static_cast<T>(1000)) == 1000);
}

VESK_TEST_TEMPLATE_WITH(not_yet, (vesk_test::ignored("until the parser takes them")), T, float,
                        double) {
    VESK_CHECK(sizeof(T) == 0);
}

VESK_TEST_TEMPLATE_WITH(fails_as_expected,
                        (vesk_test::expected_failure("left: 4"), vesk_test::tags("sizes")), T, int,
                        unsigned) {
    VESK_CHECK(sizeof(T) == 2);
}

VESK_TEST_TEMPLATE(with_subcases, T, unsigned char, unsigned long long) {
    T value = 1;
    VESK_SUBCASE("doubled") {
        value = static_cast<T>(value * 2);
        VESK_CHECK(value == 2);
    }
    VESK_SUBCASE("wraps") {
        value = static_cast<T>(value - 2);
        VESK_EXPECT(value == static_cast<T>(255), "one below zero");
    }
}
