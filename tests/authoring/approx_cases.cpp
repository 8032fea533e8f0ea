// Approximate comparisons: what matches, and what a failed one prints
// (approx_cases.out beside this file holds the run's output).
#include <limits>

#include <vesk_test/vesk_test.hpp>

namespace {

// Defined here because the cases below use both as values and, for infinity, as a tolerance.
constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

}  // namespace

VESK_TEST(what_matches) {
    using vesk_test::approx;
    // In binary doubles 0.1 + 0.2 comes out one step above 0.3, so a plain == would be false.
    VESK_EXPECT(0.1 + 0.2 == approx(0.3));
    VESK_EXPECT(2.0 + 1e-13 == approx(2.0));
    // With the line before, this brackets the default tolerance for doubles near 2: 1e-13 off
    // matches, 1e-12 does not.
    VESK_EXPECT(2.0 + 1e-12 != approx(2.0));
    VESK_EXPECT(approx(2.0) == 2);
    VESK_EXPECT(3 == approx(3.0f));
    VESK_EXPECT(1.00001f == approx(1.0f));
    VESK_EXPECT(1.001f != approx(1.0f));
    VESK_EXPECT(10.4 == approx(10).absolute(0.5));
    VESK_EXPECT(10.6 != approx(10).absolute(0.5));
    VESK_EXPECT(105.0 == approx(100).relative(0.05));
    VESK_EXPECT(106.0 != approx(100).relative(0.05));
    // Within either tolerance.
    VESK_EXPECT(0.001 == approx(0.0).absolute(0.01).relative(0.1));
    VESK_EXPECT(infinity == approx(infinity));
    VESK_EXPECT(-infinity != approx(infinity));
    VESK_EXPECT(infinity != approx(1e308).relative(1));
    // An infinite tolerance still does not let a finite value match infinity.
    VESK_EXPECT(1e308 != approx(infinity).absolute(infinity));
    VESK_EXPECT(nan != approx(nan));
    VESK_EXPECT(nan != approx(0.0).absolute(infinity));
    VESK_EXPECT(1e-30 == approx(0.0).absolute(1e-20));
    // Without an absolute tolerance even 1e-30 is too far from zero.
    VESK_EXPECT(1e-30 != approx(0.0));
}

VESK_TEST(a_value_just_outside) {
    const double area = 2.0000001;
    VESK_CHECK(area == vesk_test::approx(2.0));
}

VESK_TEST(a_value_inside_that_should_differ) {
    const float ratio = 0.5f;
    // The difference is 0, well inside 0.01, so != is false and the check fails.
    VESK_CHECK(vesk_test::approx(0.5f).absolute(0.01) != ratio);
}

VESK_TEST(not_a_number) {
    VESK_EXPECT(nan == vesk_test::approx(1.0));
    VESK_EXPECT(infinity == vesk_test::approx(1e300).relative(2));
}
