// Approximate values, matchers, template cases and subcases in every
// dialect and with every compiler of the matrix, warnings as errors: every
// case must pass.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include <vesk_test/matchers.hpp>
#include <vesk_test/vesk_test.hpp>

using namespace vesk_test::matchers;

VESK_TEST(approximate_values) {
    const float f = 0.1f;
    const long double wide = 2.0L;
    const std::int64_t big = 1000000000000LL;
    VESK_CHECK(f * 3 == vesk_test::approx(0.3f));
    VESK_CHECK(wide == vesk_test::approx(2));
    VESK_CHECK(big == vesk_test::approx(1e12));
    // The margin is inclusive: 2 lies exactly 1 away from 1.
    VESK_CHECK(vesk_test::approx(1u).absolute(1) == 2);
    // The gap is 0.25, more than half of the expected 0.25, which is 0.125.
    VESK_CHECK(0.5 != vesk_test::approx(0.25).relative(0.5f));
}

VESK_TEST(matchers_on_every_kind) {
    const std::vector<unsigned> counts = {1u, 2u};
    const char text[] = "alarm set";
    // Unsigned elements meet int arguments here, which must compile without a sign warning. Both
    // elements are within 1 of 1, with 2 right at the limit.
    VESK_CHECK_THAT(counts, contains(2) && has_size(2) && each(within_absolute(1, 1)));
    VESK_CHECK_THAT(counts, unordered_equals({2, 1}) && any_element(within_relative(2.0f, 0.1)));
    VESK_CHECK_THAT(text, starts_with("alarm") && matches(".* set") && !is_empty());
    VESK_EXPECT_THAT(std::string(text),
                     satisfies([](const std::string& s) { return !s.empty(); }, "is not empty"));
    VESK_CHECK_THROWS_WITH(throw std::runtime_error("no alarm"), ends_with("alarm"));
}

VESK_TEST_TEMPLATE(template_cases, T, char, unsigned short, std::string) {
    VESK_CHECK(T{} == T{});
}

// No type has size 0, so the check fails and the expected_failure attribute makes the case pass.
VESK_TEST_TEMPLATE_WITH(template_with_attributes, (vesk_test::expected_failure()), T, int) {
    VESK_CHECK(sizeof(T) == 0);
}

// The body runs again for each inner subcase, with `paths` starting from 0. One run enters the
// outer and at most one inner subcase, so it counts to 2; 3 would mean both inner ones ran
// together.
VESK_TEST(subcases_nest) {
    int paths = 0;
    VESK_SUBCASE("outer") {
        ++paths;
        VESK_SUBCASE("inner one") {
            ++paths;
        }
        VESK_SUBCASE(std::string("inner two")) {
            ++paths;
        }
    }
    VESK_CHECK(paths <= 2);
}
