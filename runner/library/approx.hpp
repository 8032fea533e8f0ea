// Approximate comparisons of floating-point values, for test authors
// (reached through <vesk_test/vesk_test.hpp>):
//
//     VESK_CHECK(area == vesk_test::approx(2.0));
//     VESK_CHECK(ratio != vesk_test::approx(0.5).absolute(1e-3));
//
// A value matches when it is within the absolute tolerance of the expected
// value, or within the relative tolerance times the expected value's
// magnitude. By default the absolute tolerance is 0 and the relative one
// keeps all but the last two decimal digits the type holds: 1e-13 for
// double, 1e-4 for float, 1e-16 for an x86 long double (10 to the power of
// -(digits10 - 2)). NaN matches nothing; an infinity matches only itself.
#pragma once

#include <cfloat>
#include <type_traits>

#include "runner/library/value_text.hpp"

namespace vesk_test {

namespace detail {

// 10^-(digits - 2): the default relative tolerance of a type with `digits`
// decimal digits.
template <class T>
constexpr T default_relative_tolerance(int digits) {
    // A power of ten this small is exact, so one division rounds it once.
    T power = 1;
    for (int i = 0; i < digits - 2; ++i) {
        power *= 10;
    }
    return 1 / power;
}

template <class T>
constexpr int decimal_digits() {
    if constexpr (std::is_same_v<T, float>) {
        return FLT_DIG;
    } else if constexpr (std::is_same_v<T, double>) {
        return DBL_DIG;
    } else {
        return LDBL_DIG;
    }
}

// Computed once, as a constant, for each type.
template <class T>
inline constexpr T default_relative = default_relative_tolerance<T>(decimal_digits<T>());

// The floating-point type an expected value is compared in: its own, or
// double for an integer.
template <class T>
using approx_type = std::conditional_t<std::is_floating_point_v<T>, T, double>;

template <class T>
constexpr bool is_nan(T value) {
    return value != value;
}
template <class T>
constexpr bool is_finite(T value) {
    return !is_nan(value) && !is_nan(value - value);
}
template <class T>
constexpr T magnitude(T value) {
    return value < 0 ? -value : value;
}

}  // namespace detail

// An expected value with its tolerances; made by vesk_test::approx.
template <class T>
class approx_value {
    static_assert(std::is_floating_point_v<T>, "approx compares floating-point values");

  public:
    constexpr explicit approx_value(T expected) : expected_(expected) {}

    // A value within `r` times the expected value's magnitude matches.
    template <class R>
    constexpr approx_value relative(R r) const {
        static_assert(std::is_arithmetic_v<R>, "a tolerance is a number");
        approx_value copy = *this;
        copy.relative_ = static_cast<T>(r);
        return copy;
    }
    // A value within `a` of the expected value matches.
    template <class A>
    constexpr approx_value absolute(A a) const {
        static_assert(std::is_arithmetic_v<A>, "a tolerance is a number");
        approx_value copy = *this;
        copy.absolute_ = static_cast<T>(a);
        return copy;
    }

    constexpr T expected() const { return expected_; }
    // The widest distance from the expected value that still matches.
    constexpr T margin() const {
        const T scaled = relative_ * detail::magnitude(expected_);
        return scaled > absolute_ ? scaled : absolute_;
    }

    template <class V>
    constexpr bool matches(const V& value) const {
        static_assert(std::is_arithmetic_v<V>, "approx compares with a number");
        const T given = static_cast<T>(value);
        if (given == expected_) {
            return true;
        }
        if (!detail::is_finite(given) || !detail::is_finite(expected_)) {
            return false;
        }
        return detail::magnitude(given - expected_) <= margin();
    }

    template <class V, class = std::enable_if_t<std::is_arithmetic_v<V>>>
    friend constexpr bool operator==(const V& value, const approx_value& a) {
        return a.matches(value);
    }
    template <class V, class = std::enable_if_t<std::is_arithmetic_v<V>>>
    friend constexpr bool operator==(const approx_value& a, const V& value) {
        return a.matches(value);
    }
    template <class V, class = std::enable_if_t<std::is_arithmetic_v<V>>>
    friend constexpr bool operator!=(const V& value, const approx_value& a) {
        return !a.matches(value);
    }
    template <class V, class = std::enable_if_t<std::is_arithmetic_v<V>>>
    friend constexpr bool operator!=(const approx_value& a, const V& value) {
        return !a.matches(value);
    }

    // "approx(<expected> ± <margin>)", as a failed check shows it.
    void vesk_test_show(detail::text_out& out) const {
        out.append("approx(");
        detail::show(out, expected_);
        out.append(" \xC2\xB1 ");
        detail::show(out, margin());
        out.append(')');
    }
    // The line under a failed comparison: "  diff: <|value - expected|>".
    template <class V>
    void vesk_test_comparison_note(detail::text_out& out, const V& value) const {
        if constexpr (std::is_arithmetic_v<V>) {
            out.append("  diff: ");
            detail::show(out, detail::magnitude(static_cast<T>(value) - expected_));
            out.append('\n');
        }
    }

  private:
    T expected_;
    T relative_ = detail::default_relative<T>;
    T absolute_ = 0;
};

// The expected value of an approximate comparison (see the top of this file).
template <class T>
constexpr approx_value<detail::approx_type<T>> approx(T expected) {
    static_assert(std::is_arithmetic_v<T>, "approx takes a number");
    return approx_value<detail::approx_type<T>>(static_cast<detail::approx_type<T>>(expected));
}

}  // namespace vesk_test
