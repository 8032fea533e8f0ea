// Matchers: what each matches and what it does not, combinations, an
// author's own matcher, exception messages, and the failures they print
// (matchers_cases.out beside this file holds the run's output).
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <vesk_test/matchers.hpp>
#include <vesk_test/vesk_test.hpp>

using namespace vesk_test::matchers;

namespace {

// An author's own matcher: any type with matches() and describe().
struct is_even {
    // Comparing with 0 also handles negatives: -3 % 2 is -1, so -3 is not even.
    bool matches(int value) const { return value % 2 == 0; }
    std::string describe() const { return "is even"; }
};

// Has one outcome for each exception case below: a standard exception for empty text, a thrown int
// for "?", and a normal return otherwise.
int parse_count(std::string_view text) {
    if (text.empty()) {
        throw std::invalid_argument("empty count");
    }
    if (text == "?") {
        // An int does not derive from std::exception, so it carries no what() text to match.
        throw 42;
    }
    // The count is the length of the text, not a parsed number: "12" gives 2.
    return static_cast<int>(text.size());
}

// Kept out of sorted order so that the unordered_equals cases depend on ignoring order.
const std::vector<int> numbers = {3, 1, 2};
const std::vector<std::string> words = {"alpha;", "beta;"};

}  // namespace

VESK_TEST(what_matches_and_what_does_not) {
    const std::string name = "alarm";
    // Texts of every kind.
    VESK_EXPECT_THAT(name, starts_with("al") && ends_with("rm"));
    // Both pieces occur in the text but at the wrong end, so a mere search for them would fail
    // here.
    VESK_EXPECT_THAT("alarm", !starts_with("larm") && !ends_with("ala"));
    VESK_EXPECT_THAT(std::string_view("alarm"), contains("lar") && !contains("z"));
    // The pattern must cover the whole text: "a[a-z]" reaches only "al", and "larm" leaves out the
    // first letter.
    VESK_EXPECT_THAT(name, matches("a[a-z]+m") && !matches("a[a-z]") && !matches("larm"));
    VESK_EXPECT_THAT(name, has_size(5) && !is_empty());
    VESK_EXPECT_THAT(std::string(), is_empty() && has_size(0));
    VESK_EXPECT_THAT(name, starts_with("x") || contains("arm"));
    VESK_EXPECT_THAT(name, !(starts_with("x") || ends_with("y")));
    // Ranges.
    VESK_EXPECT_THAT(numbers, contains(2) && !contains(4) && has_size(3));
    VESK_EXPECT_THAT(words, contains("beta;") && each(ends_with(";")));
    VESK_EXPECT_THAT(words, any_element(starts_with("b")) && !any_element(starts_with("c")));
    VESK_EXPECT_THAT(numbers, unordered_equals(std::vector<int>{1, 2, 3}));
    // Repeats count: the sizes agree, but the second 2 has no partner and 3 is left over.
    VESK_EXPECT_THAT(numbers, !unordered_equals(std::vector<int>{1, 2, 2}));
    VESK_EXPECT_THAT(numbers, !unordered_equals({1, 2}));
    VESK_EXPECT_THAT((std::map<std::string, int>{{"a", 1}}), has_size(1));
    // On an empty range each() holds, as no element breaks it, while any_element() does not, as no
    // element satisfies it.
    VESK_EXPECT_THAT(std::vector<int>{}, is_empty() && each(is_even{}) && !any_element(is_even{}));
    // Numbers.
    VESK_EXPECT_THAT(2.05, within_absolute(2.0, 0.1) && !within_absolute(2.0, 0.01));
    // The difference is 4; 5% of 100 allows 5, but 1% allows only 1.
    VESK_EXPECT_THAT(104, within_relative(100, 0.05) && !within_relative(100, 0.01));
    VESK_EXPECT_THAT(4, is_even{} && satisfies([](int n) { return n > 3; }, "is above 3"));
    VESK_EXPECT_THAT(numbers, each(satisfies([](int n) { return n > 0; }, "is positive")));
    // Exception messages.
    VESK_CHECK_THROWS_WITH(parse_count(""), contains("empty") && ends_with("count"));
}

VESK_TEST(a_text_that_does_not_match) {
    const std::string name = "bz";
    // Both halves fail: "bz" does not start with "a", and it does contain "z".
    VESK_CHECK_THAT(name, starts_with("a") && !contains("z"));
}

VESK_TEST(failures_of_each_kind) {
    // "alpha;" meets both conditions; "beta;" ends with ";" but starts with "b", so it is the
    // element that fails.
    VESK_EXPECT_THAT(words, each(ends_with(";") && starts_with("a")));
    VESK_EXPECT_THAT(numbers, unordered_equals(std::vector<int>{1, 2, 4}));
    // The expected list needs 2 twice and the range holds it once.
    VESK_EXPECT_THAT(numbers, unordered_equals({3, 1, 2, 2}));
    VESK_EXPECT_THAT(numbers, has_size(2) || is_empty());
    // The pattern covers only part of the text, and the negated group is true for "alarm", so both
    // sides of the || fail.
    VESK_EXPECT_THAT("alarm", matches("al") || !(contains("a") && ends_with("m")));
    VESK_EXPECT_THAT(3, is_even{});
    VESK_EXPECT_THAT(2.5, within_absolute(2, 0.25));
    VESK_EXPECT_THAT(3, satisfies([](int n) { return n < 0; }, "is negative"));
    VESK_EXPECT_THAT(words, any_element(contains("gamma")));
}

VESK_TEST(exception_messages) {
    VESK_CHECK_THROWS_WITH(parse_count(""), starts_with("bad"));
}

VESK_TEST(nothing_thrown) {
    VESK_CHECK_THROWS_WITH(parse_count("12"), contains("count"));
}

VESK_TEST(not_a_standard_exception) {
    VESK_CHECK_THROWS_WITH(parse_count("?"), contains("count"));
}

VESK_TEST(not_a_regular_expression) {
    // The group is never closed, so the pattern itself is invalid and the text cannot be tested
    // against it.
    VESK_CHECK_THAT("alarm", matches("(a"));
}
