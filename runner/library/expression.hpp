// Taking a checked expression apart, so that a failed comparison can show
// both operands. VESK_CHECK(a == b) expands to `decomposer{} <= a == b`:
// `<=` binds tighter than `==` and `!=` and, being left-associative, takes
// `a` before `<`, `<=`, `>` and `>=` do, but looser than arithmetic and
// shifts, so `a` is the whole left operand. The comparison on the captured
// operand then keeps both sides. Anything else (`a && b`, a plain value)
// passes through as a value and is only tested for truth; `&&` and `||` keep
// their short-circuit, since the captured operand only converts to bool.
#pragma once

#include <cstdint>
#include <type_traits>

#include "runner/library/value_text.hpp"

namespace vesk_test::detail {

// The line diff shown under two texts that differ (see line_diff.hpp).
void show_text_diff(text_out& out, text_bytes left, text_bytes right);

// A finished comparison: its result and both operands.
template <class L, class R>
struct binary_expression {
    bool result;
    const L& left;
    const R& right;
    const char* op;

    explicit operator bool() const { return result; }
};

// The captured left operand, before any comparison.
template <class L>
struct lhs_value {
    const L& value;

    template <class U = L, class = decltype(static_cast<bool>(std::declval<const U&>()))>
    explicit operator bool() const {
        return static_cast<bool>(value);
    }
};

struct decomposer {
    template <class L>
    lhs_value<L> operator<=(const L& value) const {
        return lhs_value<L>{value};
    }
};

// The comparisons compare what the author wrote, mixed signedness and
// implicit conversions included: a warning about them belongs to the
// author's line, where plain code would not give one for, say, `size == 3`
// or `ratio == 2` (a constant, which the compiler sees fits).
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wsign-conversion"
#endif
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wimplicit-int-float-conversion"
#pragma clang diagnostic ignored "-Wimplicit-float-conversion"
#pragma clang diagnostic ignored "-Wshorten-64-to-32"
#endif

// A pointer against an integer: in plain code only a null pointer constant
// (`0`, `NULL`) compares with a pointer, and the captured operand is no
// longer a constant, so it is compared as the pointer it stands for.
template <class P, class I>
P as_pointer(const I& value) {
    return reinterpret_cast<P>(static_cast<std::uintptr_t>(value));
}

// A result of `<=>` compares only with a literal 0, the only operand plain
// code allows: the comparison is made against that literal.
#define VESK_TEST_DETAIL_COMPARISON(op, name)                                  \
    template <class L, class R>                                                \
    bool name(const L& left, const R& right) {                                 \
        if constexpr (std::is_pointer_v<L> && std::is_integral_v<R>) {         \
            return static_cast<bool>(left op as_pointer<L>(right));            \
        } else if constexpr (std::is_integral_v<L> && std::is_pointer_v<R>) {  \
            return static_cast<bool>(as_pointer<R>(left) op right);            \
        } else if constexpr (is_ordering<L>::value && std::is_integral_v<R>) { \
            return static_cast<bool>(left op 0);                               \
        } else if constexpr (std::is_integral_v<L> && is_ordering<R>::value) { \
            return static_cast<bool>(0 op right);                              \
        } else {                                                               \
            return static_cast<bool>(left op right);                           \
        }                                                                      \
    }                                                                          \
    template <class L, class R>                                                \
    binary_expression<L, R> operator op(lhs_value<L>&& lhs, const R& rhs) {    \
        return {name(lhs.value, rhs), lhs.value, rhs, #op};                    \
    }

VESK_TEST_DETAIL_COMPARISON(==, compare_equal)
VESK_TEST_DETAIL_COMPARISON(!=, compare_not_equal)
VESK_TEST_DETAIL_COMPARISON(<, compare_less)
VESK_TEST_DETAIL_COMPARISON(<=, compare_less_equal)
VESK_TEST_DETAIL_COMPARISON(>, compare_greater)
VESK_TEST_DETAIL_COMPARISON(>=, compare_greater_equal)
#undef VESK_TEST_DETAIL_COMPARISON

// A comparison of a comparison's result (`a < b == c`) is left as plain code
// leaves it: a bool, tested for truth.
#define VESK_TEST_DETAIL_CHAINED(op)                                     \
    template <class L, class R, class T>                                 \
    bool operator op(const binary_expression<L, R>& lhs, const T& rhs) { \
        return static_cast<bool>(lhs.result op rhs);                     \
    }

VESK_TEST_DETAIL_CHAINED(==)
VESK_TEST_DETAIL_CHAINED(!=)
VESK_TEST_DETAIL_CHAINED(<)
VESK_TEST_DETAIL_CHAINED(<=)
VESK_TEST_DETAIL_CHAINED(>)
VESK_TEST_DETAIL_CHAINED(>=)
#undef VESK_TEST_DETAIL_CHAINED

// Bitwise operators bind looser than comparisons, so they reach the
// captured operand: they give the plain result, tested for truth.
#define VESK_TEST_DETAIL_BITWISE(op)                                                 \
    template <class L, class R>                                                      \
    auto operator op(lhs_value<L>&& lhs, const R& rhs)->decltype(lhs.value op rhs) { \
        return lhs.value op rhs;                                                     \
    }

VESK_TEST_DETAIL_BITWISE(&)
VESK_TEST_DETAIL_BITWISE(|)
VESK_TEST_DETAIL_BITWISE(^)
#undef VESK_TEST_DETAIL_BITWISE

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

// Whether the checked expression holds.
template <class E>
bool holds(const E& expression) {
    return static_cast<bool>(expression);
}

// Whether `N` adds a line about its comparison with a `V`.
template <class N, class V, class = void>
struct has_comparison_note : std::false_type {};
template <class N, class V>
struct has_comparison_note<N, V,
                           void_t<decltype(std::declval<const N&>().vesk_test_comparison_note(
                               std::declval<text_out&>(), std::declval<const V&>()))>>
    : std::true_type {};

// Two texts that differ, one of them on several lines.
inline bool texts_differ_on_lines(text_bytes left, text_bytes right) {
    bool differ = left.size != right.size;
    bool lines = false;
    for (std::size_t i = 0; i < left.size; ++i) {
        differ = differ || (i < right.size && left.data[i] != right.data[i]);
        lines = lines || left.data[i] == '\n';
    }
    for (std::size_t i = 0; i < right.size; ++i) {
        lines = lines || right.data[i] == '\n';
    }
    return differ && lines;
}

// What a failed check shows below its first line: nothing, or for a
// comparison the `  left:` and ` right:` lines, and what an operand adds
// below them (the difference from an approximate value).
template <class E>
void show_operands(text_out&, const E&) {}
template <class L, class R>
void show_operands(text_out& out, const binary_expression<L, R>& e) {
    out.append("  left: ");
    show(out, e.left);
    out.append("\n right: ");
    show(out, e.right);
    out.append('\n');
    if constexpr (has_comparison_note<R, L>::value) {
        e.right.vesk_test_comparison_note(out, e.left);
    } else if constexpr (has_comparison_note<L, R>::value) {
        e.left.vesk_test_comparison_note(out, e.right);
    }
}

// The line diff of a failed `==` or `!=` between two texts that differ and
// hold a line break; nothing otherwise.
template <class E>
void show_operand_diff(text_out&, const E&) {}
template <class L, class R>
void show_operand_diff(text_out& out, const binary_expression<L, R>& e) {
    if constexpr (is_text<L>::value && is_text<R>::value) {
        const bool equality = (e.op[0] == '=' || e.op[0] == '!') && e.op[1] == '=';
        const text_bytes left = text_of(e.left);
        const text_bytes right = text_of(e.right);
        if (equality && left.data != nullptr && right.data != nullptr &&
            texts_differ_on_lines(left, right)) {
            show_text_diff(out, left, right);
        }
    }
}

}  // namespace vesk_test::detail
