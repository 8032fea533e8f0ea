// Matchers, for test authors (reached through <vesk_test/matchers.hpp>):
//
//     using namespace vesk_test::matchers;
//     VESK_CHECK_THAT(name, starts_with("a") && !contains("z"));
//     VESK_EXPECT_THAT(lines, each(ends_with(";")));
//     VESK_CHECK_THROWS_WITH(parse("]"), contains("bracket"));
//
// A failure shows the check as written, the value, what was expected and,
// for each() and unordered_equals(), which element broke it:
//
//     check failed: VESK_CHECK_THAT(name, starts_with("a") && !contains("z"))
//        value: "bz"
//     expected: starts with "a" and not contains "z"
//
// An author's own matcher is any type with `bool matches(const T&) const`
// and `std::string describe() const` (and, optionally,
// `std::string explain(const T&) const`: lines shown under a failure); it
// combines with the library's through &&, || and !.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "vesk_test/vesk_test.hpp"

namespace vesk_test {

namespace detail {

// The library's matchers derive from this, so that &&, || and ! find them.
struct matcher_base {};

template <class M, class = void>
struct is_matcher : std::false_type {};
template <class M>
struct is_matcher<M, void_t<decltype(std::declval<const M&>().describe())>> : std::true_type {};

template <class M, class T, class = void>
struct has_explain : std::false_type {};
template <class M, class T>
struct has_explain<M, T,
                   void_t<decltype(std::declval<const M&>().explain(std::declval<const T&>()))>>
    : std::true_type {};

// The lines a matcher adds under a failure for `value`; empty when it has none.
template <class M, class T>
std::string explanation(const M& matcher, const T& value) {
    if constexpr (has_explain<M, T>::value) {
        return matcher.explain(value);
    } else {
        return {};
    }
}

template <class T>
std::string_view as_text(const T& value) {
    static_assert(is_text<T>::value, "this matcher takes a text");
    const text_bytes bytes = text_of(value);
    return bytes.data == nullptr ? std::string_view() : std::string_view(bytes.data, bytes.size);
}

// What a matcher keeps of a value it is given: a text as a std::string.
template <class T>
using kept_t = std::conditional_t<is_text<std::decay_t<T>>::value, std::string, std::decay_t<T>>;

template <class T>
std::string shown(const T& value) {
    return render_value(value);
}

// "    note: element <index> (<value>) <says>": the element that broke a match.
inline std::string element_note(std::size_t index, const std::string& value, const char* says) {
    return "    note: element " + std::to_string(index) + " (" + value + ") " + says + "\n";
}

// The comparisons of elements are the author's: a warning about mixed
// signedness belongs to the author's line, as in VESK_CHECK.
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsign-compare"
#endif
template <class A, class B>
bool elements_equal(const A& a, const B& b) {
    if constexpr (is_text<A>::value && is_text<B>::value) {
        return as_text(a) == as_text(b);
    } else {
        return static_cast<bool>(a == b);
    }
}
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

template <class T>
std::size_t size_of(const T& value) {
    if constexpr (is_text<T>::value) {
        return as_text(value).size();
    } else {
        static_assert(is_range<T>::value, "has_size and is_empty take a text or a range");
        std::size_t count = 0;
        for (auto it = range_begin(value), end = range_end(value); it != end; ++it) {
            ++count;
        }
        return count;
    }
}

struct compiled_regex;
// Compiles an ECMAScript regular expression; a bad one fails the case at `where`.
std::shared_ptr<const compiled_regex> compile_regex(const std::string& pattern,
                                                    source_position where);
bool regex_matches_whole(const compiled_regex& regex, std::string_view text);

template <class A, class B>
struct and_matcher;
template <class A, class B>
struct or_matcher;
template <class A>
struct not_matcher;

template <class M>
struct is_and : std::false_type {};
template <class A, class B>
struct is_and<and_matcher<A, B>> : std::true_type {};
template <class M>
struct is_or : std::false_type {};
template <class A, class B>
struct is_or<or_matcher<A, B>> : std::true_type {};

// A matcher's description as a part of `and` (or of `or`): in parentheses
// when it is the other combination, so `a and b and c` needs none.
template <class M>
std::string part(const M& matcher, bool in_and) {
    if ((in_and && is_or<M>::value) || (!in_and && is_and<M>::value)) {
        return "(" + matcher.describe() + ")";
    }
    return matcher.describe();
}
// The same after `not` or `each element`: in parentheses when it is a combination.
template <class M>
std::string part(const M& matcher) {
    if (is_and<M>::value || is_or<M>::value) {
        return "(" + matcher.describe() + ")";
    }
    return matcher.describe();
}

template <class A, class B>
struct and_matcher : matcher_base {
    A first;
    B second;
    template <class T>
    bool matches(const T& value) const {
        return first.matches(value) && second.matches(value);
    }
    std::string describe() const { return part(first, true) + " and " + part(second, true); }
    template <class T>
    std::string explain(const T& value) const {
        return first.matches(value) ? explanation(second, value) : explanation(first, value);
    }
};

template <class A, class B>
struct or_matcher : matcher_base {
    A first;
    B second;
    template <class T>
    bool matches(const T& value) const {
        return first.matches(value) || second.matches(value);
    }
    std::string describe() const { return part(first, false) + " or " + part(second, false); }
};

template <class A>
struct not_matcher : matcher_base {
    A inner;
    template <class T>
    bool matches(const T& value) const {
        return !inner.matches(value);
    }
    std::string describe() const { return "not " + part(inner); }
};

template <class A, class B>
inline constexpr bool combines = is_matcher<A>::value&& is_matcher<B>::value &&
                                 (std::is_base_of_v<matcher_base, A> ||
                                  std::is_base_of_v<matcher_base, B>);

// Both must match; either; not this one.
template <class A, class B, class = std::enable_if_t<combines<A, B>>>
and_matcher<A, B> operator&&(const A& first, const B& second) {
    return {{}, first, second};
}
template <class A, class B, class = std::enable_if_t<combines<A, B>>>
or_matcher<A, B> operator||(const A& first, const B& second) {
    return {{}, first, second};
}
template <class A, class = std::enable_if_t<std::is_base_of_v<matcher_base, A>>>
not_matcher<A> operator!(const A& inner) {
    return {{}, inner};
}

struct starts_with_matcher : matcher_base {
    std::string prefix;
    template <class T>
    bool matches(const T& value) const {
        return as_text(value).substr(0, prefix.size()) == prefix;
    }
    std::string describe() const { return "starts with " + shown(prefix); }
};

struct ends_with_matcher : matcher_base {
    std::string suffix;
    template <class T>
    bool matches(const T& value) const {
        const std::string_view text = as_text(value);
        return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
    }
    std::string describe() const { return "ends with " + shown(suffix); }
};

template <class X>
struct contains_matcher : matcher_base {
    X item;
    template <class T>
    bool matches(const T& value) const {
        if constexpr (is_text<T>::value && is_text<X>::value) {
            return as_text(value).find(as_text(item)) != std::string_view::npos;
        } else {
            static_assert(is_range<T>::value,
                          "contains takes a text to find in a text, or an element of a range");
            for (auto it = range_begin(value), end = range_end(value); it != end; ++it) {
                if (elements_equal(*it, item)) {
                    return true;
                }
            }
            return false;
        }
    }
    std::string describe() const { return "contains " + shown(item); }
};

struct regex_matcher : matcher_base {
    std::string pattern;
    std::shared_ptr<const compiled_regex> regex;
    template <class T>
    bool matches(const T& value) const {
        return regex_matches_whole(*regex, as_text(value));
    }
    std::string describe() const { return "matches " + shown(pattern); }
};

struct size_matcher : matcher_base {
    std::size_t size;
    template <class T>
    bool matches(const T& value) const {
        return size_of(value) == size;
    }
    std::string describe() const { return "has size " + shown(size); }
    template <class T>
    std::string explain(const T& value) const {
        return "    size: " + shown(size_of(value)) + "\n";
    }
};

struct empty_matcher : matcher_base {
    template <class T>
    bool matches(const T& value) const {
        return size_of(value) == 0;
    }
    std::string describe() const { return "is empty"; }
};

template <class M>
struct each_matcher : matcher_base {
    M inner;
    template <class T>
    bool matches(const T& value) const {
        static_assert(is_range<T>::value, "each takes a range");
        for (auto it = range_begin(value), end = range_end(value); it != end; ++it) {
            const typename element_of<T>::type& element = *it;
            if (!inner.matches(element)) {
                return false;
            }
        }
        return true;
    }
    std::string describe() const { return "each element " + part(inner); }
    // The first element that does not match, and what the inner matcher says of it.
    template <class T>
    std::string explain(const T& value) const {
        std::size_t index = 0;
        for (auto it = range_begin(value), end = range_end(value); it != end; ++it, ++index) {
            const typename element_of<T>::type& element = *it;
            if (!inner.matches(element)) {
                return element_note(index, shown(element), "does not match") +
                       explanation(inner, element);
            }
        }
        return {};
    }
};

template <class M>
struct any_element_matcher : matcher_base {
    M inner;
    template <class T>
    bool matches(const T& value) const {
        static_assert(is_range<T>::value, "any_element takes a range");
        for (auto it = range_begin(value), end = range_end(value); it != end; ++it) {
            const typename element_of<T>::type& element = *it;
            if (inner.matches(element)) {
                return true;
            }
        }
        return false;
    }
    std::string describe() const { return "any element " + part(inner); }
};

template <class E>
struct unordered_matcher : matcher_base {
    std::vector<E> expected;
    template <class T>
    bool matches(const T& value) const {
        const pairing paired = pair_up(value);
        return paired.missing.empty() && paired.extra.empty();
    }
    std::string describe() const { return "equals " + shown(expected) + " in any order"; }
    // The first element of the value that nothing expected pairs with, and
    // the first expected element that no element of the value pairs with.
    template <class T>
    std::string explain(const T& value) const {
        const pairing paired = pair_up(value);
        std::string lines;
        if (!paired.extra.empty()) {
            lines += element_note(paired.extra.front(), paired.extra_shown, "is not expected");
        }
        if (!paired.missing.empty()) {
            lines += "    note: " + shown(expected[paired.missing.front()]) + " is missing\n";
        }
        return lines;
    }

  private:
    struct pairing {
        std::vector<std::size_t> extra;
        std::string extra_shown;
        std::vector<std::size_t> missing;
    };
    template <class T>
    pairing pair_up(const T& value) const {
        static_assert(is_range<T>::value, "unordered_equals takes a range");
        pairing paired;
        std::vector<bool> taken(expected.size(), false);
        std::size_t index = 0;
        for (auto it = range_begin(value), end = range_end(value); it != end; ++it, ++index) {
            const typename element_of<T>::type& element = *it;
            bool found = false;
            for (std::size_t e = 0; e < expected.size() && !found; ++e) {
                if (!taken[e] && elements_equal(element, expected[e])) {
                    taken[e] = true;
                    found = true;
                }
            }
            if (!found) {
                if (paired.extra.empty()) {
                    paired.extra_shown = shown(element);
                }
                paired.extra.push_back(index);
            }
        }
        for (std::size_t e = 0; e < expected.size(); ++e) {
            if (!taken[e]) {
                paired.missing.push_back(e);
            }
        }
        return paired;
    }
};

template <class T>
struct within_matcher : matcher_base {
    approx_value<T> target;
    bool relative;
    T tolerance;
    template <class V>
    bool matches(const V& value) const {
        static_assert(std::is_arithmetic_v<V>, "within_absolute and within_relative take a number");
        return target.matches(value);
    }
    std::string describe() const {
        return std::string("is within ") + (relative ? "relative " : "") + shown(tolerance) +
               " of " + shown(target.expected());
    }
};

template <class P>
struct predicate_matcher : matcher_base {
    P predicate;
    std::string description;
    template <class T>
    bool matches(const T& value) const {
        return static_cast<bool>(predicate(value));
    }
    std::string describe() const { return description; }
};

// The failure of VESK_CHECK_THAT and VESK_EXPECT_THAT.
template <class V, class M>
void check_matches(check_kind kind, const char* text, source_position where, const V& value,
                   const M& matcher) {
    static_assert(is_matcher<M>::value,
                  "the second argument of VESK_CHECK_THAT is a matcher: a type with "
                  "`bool matches(const T&) const` and `std::string describe() const`");
    if (!matcher.matches(value)) {
        text_out lines;
        lines.append("   value: ");
        show(lines, value);
        const std::string expected =
            "\nexpected: " + matcher.describe() + "\n" + explanation(matcher, value);
        lines.append(expected.data(), expected.size());
        check_failed(kind, text, lines, nullptr, text_out(), where);
    }
}

// The failures of VESK_CHECK_THROWS_WITH: nothing thrown, something that is
// not a std::exception, a message that does not match. The matching is
// called in the handler of what was thrown.
void fail_nothing_thrown_with(const char* text, source_position where);
// The message of the exception being handled; null when it is not a std::exception.
const char* handled_what();
void fail_not_standard_thrown(const char* text, source_position where);
void fail_thrown_what(const char* text, const char* what, const std::string& expected,
                      source_position where);

template <class M>
void check_thrown_what(const char* text, const M& matcher, source_position where) {
    static_assert(is_matcher<M>::value,
                  "the second argument of VESK_CHECK_THROWS_WITH is a matcher of a text");
    const char* what = handled_what();
    if (what == nullptr) {
        fail_not_standard_thrown(text, where);
    } else if (!matcher.matches(std::string_view(what))) {
        fail_thrown_what(text, what,
                         matcher.describe() + "\n" + explanation(matcher, std::string_view(what)),
                         where);
    }
}

}  // namespace detail

// The library's matchers; `using namespace vesk_test::matchers;` brings in
// their names alone.
inline namespace matchers {

// A text that starts with, ends with or contains `text`.
inline detail::starts_with_matcher starts_with(std::string text) {
    return {{}, std::move(text)};
}
inline detail::ends_with_matcher ends_with(std::string text) {
    return {{}, std::move(text)};
}
// A text that contains the text `item`, or a range with an element equal to `item`.
template <class X>
detail::contains_matcher<detail::kept_t<X>> contains(const X& item) {
    return {{}, detail::kept_t<X>(item)};
}
// A text that the ECMAScript regular expression `pattern` matches as a whole.
inline detail::regex_matcher matches(std::string pattern,
                                     source_position where = source_position::here()) {
    auto compiled = detail::compile_regex(pattern, where);
    return {{}, std::move(pattern), std::move(compiled)};
}
// A text or range with `size` elements; with none.
inline detail::size_matcher has_size(std::size_t size) {
    return {{}, size};
}
inline detail::empty_matcher is_empty() {
    return {};
}
// A range whose every element, or at least one element, `inner` matches.
template <class M>
detail::each_matcher<M> each(M inner) {
    return {{}, std::move(inner)};
}
template <class M>
detail::any_element_matcher<M> any_element(M inner) {
    return {{}, std::move(inner)};
}
// A range with the elements of `expected`, each as many times, in any order.
template <class R>
auto unordered_equals(const R& expected) {
    using element = detail::kept_t<typename detail::element_of<R>::type>;
    detail::unordered_matcher<element> matcher;
    for (auto it = detail::range_begin(expected), end = detail::range_end(expected); it != end;
         ++it) {
        matcher.expected.push_back(element(*it));
    }
    return matcher;
}
template <class E>
detail::unordered_matcher<detail::kept_t<E>> unordered_equals(std::initializer_list<E> expected) {
    detail::unordered_matcher<detail::kept_t<E>> matcher;
    for (const E& e : expected) {
        matcher.expected.push_back(detail::kept_t<E>(e));
    }
    return matcher;
}
// A number within `tolerance` of `target`; within `tolerance` times the
// magnitude of `target`.
template <class T, class A>
detail::within_matcher<detail::approx_type<T>> within_absolute(T target, A tolerance) {
    using type = detail::approx_type<T>;
    return {
        {}, approx(target).absolute(tolerance).relative(0), false, static_cast<type>(tolerance)};
}
template <class T, class R>
detail::within_matcher<detail::approx_type<T>> within_relative(T target, R tolerance) {
    using type = detail::approx_type<T>;
    return {{}, approx(target).relative(tolerance), true, static_cast<type>(tolerance)};
}
// A value for which `predicate` returns true; `description` is what a
// failure says was expected.
template <class P>
detail::predicate_matcher<P> satisfies(P predicate, std::string description) {
    return {{}, std::move(predicate), std::move(description)};
}

}  // namespace matchers

}  // namespace vesk_test

// VESK_CHECK_THAT(value, matcher): fails the case when the matcher does not
// match the value, showing the value, what was expected and, for each and
// unordered_equals, which element broke it. A value with a comma outside
// parentheses is written in parentheses. VESK_EXPECT_THAT: the same, but the
// body goes on.
#define VESK_CHECK_THAT VESK_TEST_DETAIL_AT_START VESK_TEST_DETAIL_CHECK_THAT_ENDING
#define VESK_EXPECT_THAT VESK_TEST_DETAIL_AT_START VESK_TEST_DETAIL_CHECK_THAT_CONTINUING
#define VESK_TEST_DETAIL_CHECK_THAT_ENDING(value, ...)                                          \
    VESK_TEST_DETAIL_CHECK_THAT(ending, "VESK_CHECK_THAT(" #value ", " #__VA_ARGS__ ")", value, \
                                __VA_ARGS__)
#define VESK_TEST_DETAIL_CHECK_THAT_CONTINUING(value, ...)                                    \
    VESK_TEST_DETAIL_CHECK_THAT(continuing, "VESK_EXPECT_THAT(" #value ", " #__VA_ARGS__ ")", \
                                value, __VA_ARGS__)
#define VESK_TEST_DETAIL_CHECK_THAT(kind, text, value, ...)                                       \
    ::vesk_test::detail::check_matches(::vesk_test::detail::check_kind::kind, text, vesk_test_at, \
                                       value, __VA_ARGS__)

// VESK_CHECK_THROWS_WITH(expression, matcher): fails the case unless the
// expression throws a std::exception whose what() the matcher matches.
#define VESK_CHECK_THROWS_WITH VESK_TEST_DETAIL_AT_START VESK_TEST_DETAIL_CHECK_THROWS_WITH
#define VESK_TEST_DETAIL_CHECK_THROWS_WITH(expression, ...)                                 \
    do {                                                                                    \
        bool vesk_test_threw = false;                                                       \
        try {                                                                               \
            static_cast<void>(expression);                                                  \
        } catch (...) {                                                                     \
            ::vesk_test::detail::rethrow_if_ours();                                         \
            vesk_test_threw = true;                                                         \
            ::vesk_test::detail::check_thrown_what("VESK_CHECK_THROWS_WITH(" #expression    \
                                                   ", " #__VA_ARGS__ ")",                   \
                                                   (__VA_ARGS__), vesk_test_at);            \
        }                                                                                   \
        if (!vesk_test_threw) {                                                             \
            ::vesk_test::detail::fail_nothing_thrown_with(                                  \
                "VESK_CHECK_THROWS_WITH(" #expression ", " #__VA_ARGS__ ")", vesk_test_at); \
        }                                                                                   \
    } while (false)
