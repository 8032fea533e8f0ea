// How a failed check shows a value: `vesk_test::value_text<T>`, the one place
// an author teaches the checks to show a type of their own.
//
//     template <>
//     struct vesk_test::value_text<point> {
//         static std::string render(const point& p) {
//             return "(" + vesk_test::render_value(p.x) + ", " + vesk_test::render_value(p.y) +
//             ")";
//         }
//     };
//
// Without a specialisation a value shows by the first rule that fits:
// bool as true/false; char quoted ('a'); text (std::string,
// std::string_view, const char*, char arrays) in double quotes with C escapes;
// other integers and floating point as numbers (a float as the shortest text
// that reads back as the same value); enums by their underlying value;
// nullptr, pointers and std::optional; anything with an `operator<<` through
// it; ranges as [a, b, c], cut after 32 elements with a count; pairs and
// tuples as (a, b); anything else as {N-byte object}.
#pragma once

#include <cstddef>
#include <iterator>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#if __cplusplus > 201703L && defined(__has_include)
#if __has_include(<compare>)
#include <compare>
#endif
#endif

namespace vesk_test {

template <class T, class Enable = void>
struct value_text;

// The text a failed check shows for `value`: value_text<T>::render.
template <class T>
std::string render_value(const T& value) {
    return value_text<T>::render(value);
}

namespace detail {

// Non-template pieces, defined in the library.
std::string quoted_text(std::string_view text);
std::string quoted_char(char c);
std::string float_text(float value);
std::string float_text(double value);
std::string float_text(long double value);
std::string pointer_text(const void* pointer);
// A 128-bit integer's decimal text from its sign and the two 64-bit halves of its magnitude.
std::string wide_integer_text(bool negative, unsigned long long high, unsigned long long low);
std::string object_size_text(std::size_t size);

template <class...>
using void_t = void;

template <class T>
using remove_cvref_t = std::remove_cv_t<std::remove_reference_t<T>>;

// The 128-bit integers where the compiler has them: std::to_string has no
// overload for them, and whether the standard library counts them as
// integral types depends on the dialect (gnu++17 does, c++17 does not).
#if defined(__SIZEOF_INT128__)
__extension__ using int128 = __int128;
__extension__ using uint128 = unsigned __int128;
template <class T>
inline constexpr bool is_int128 = std::is_same_v<T, int128> || std::is_same_v<T, uint128>;

template <class T>
std::string int128_text(T value) {
    const bool negative = value < 0;
    // The magnitude, taken in the unsigned type so that the smallest value negates too.
    const uint128 magnitude = negative ? uint128(0) - static_cast<uint128>(value)
                                       : static_cast<uint128>(value);
    return wide_integer_text(negative, static_cast<unsigned long long>(magnitude >> 64),
                             static_cast<unsigned long long>(magnitude));
}
#else
template <class T>
inline constexpr bool is_int128 = false;
template <class T>
std::string int128_text(T) {
    return {};
}
#endif

// The results of `<=>`, by name.
template <class T, class = void>
struct is_ordering : std::false_type {};
#if defined(__cpp_lib_three_way_comparison)
template <class T>
struct is_ordering<T, std::enable_if_t<std::is_same_v<T, std::strong_ordering> ||
                                       std::is_same_v<T, std::weak_ordering> ||
                                       std::is_same_v<T, std::partial_ordering>>>
    : std::true_type {};

template <class T>
std::string ordering_text(const T& value) {
    if (value < 0) {
        return "less";
    }
    if (value > 0) {
        return "greater";
    }
    if (value == 0) {
        return std::is_same_v<T, std::strong_ordering> ? "equal" : "equivalent";
    }
    return "unordered";
}
#else
template <class T>
std::string ordering_text(const T&) {
    return {};
}
#endif

template <class T>
struct is_optional : std::false_type {};
template <class U>
struct is_optional<std::optional<U>> : std::true_type {};

template <class T>
struct is_pair_or_tuple : std::false_type {};
template <class A, class B>
struct is_pair_or_tuple<std::pair<A, B>> : std::true_type {};
template <class... E>
struct is_pair_or_tuple<std::tuple<E...>> : std::true_type {};

// Text: strings and views of char, C strings and char arrays.
template <class T>
struct is_text : std::false_type {};
template <class Traits, class Alloc>
struct is_text<std::basic_string<char, Traits, Alloc>> : std::true_type {};
template <class Traits>
struct is_text<std::basic_string_view<char, Traits>> : std::true_type {};
template <>
struct is_text<const char*> : std::true_type {};
template <>
struct is_text<char*> : std::true_type {};
template <std::size_t N>
struct is_text<char[N]> : std::true_type {};
template <std::size_t N>
struct is_text<const char[N]> : std::true_type {};

// The text a text-like value holds; nullopt for a null C string.
template <class T>
std::optional<std::string_view> text_of(const T& value) {
    if constexpr (std::is_pointer_v<T>) {
        if (value == nullptr) {
            return std::nullopt;
        }
        return std::string_view(value);
    } else if constexpr (std::is_array_v<T>) {
        // Up to the first NUL, or the whole array when it holds none.
        std::size_t size = 0;
        while (size < std::extent_v<T> && value[size] != '\0') {
            ++size;
        }
        return std::string_view(value, size);
    } else {
        return std::string_view(value.data(), value.size());
    }
}

template <class T, class = void>
struct is_streamable : std::false_type {};
template <class T>
struct is_streamable<T, void_t<decltype(std::declval<std::ostream&>() << std::declval<const T&>())>>
    : std::true_type {};

template <class T, class = void>
struct is_range : std::false_type {};
template <class T>
struct is_range<T, void_t<decltype(std::begin(std::declval<const T&>())),
                          decltype(std::end(std::declval<const T&>()))>> : std::true_type {};

// A range's elements as values (a proxy reference, as std::vector<bool>
// gives, becomes its value type).
template <class T, class = void>
struct element_of {
    using type = remove_cvref_t<decltype(*std::begin(std::declval<const T&>()))>;
};
template <class T>
struct element_of<T, void_t<typename T::value_type>> {
    using type = typename T::value_type;
};

// How many elements a range shows before it is cut.
inline constexpr std::size_t shown_elements = 32;

template <class T>
std::string range_text(const T& range) {
    using element = typename element_of<T>::type;
    std::string out = "[";
    std::size_t count = 0;
    for (auto it = std::begin(range); it != std::end(range); ++it, ++count) {
        if (count < shown_elements) {
            if (count > 0) {
                out += ", ";
            }
            const element& shown = *it;
            out += render_value(shown);
        }
    }
    if (count > shown_elements) {
        out += ", ... " + std::to_string(count - shown_elements) + " more (" +
               std::to_string(count) + " in all)";
    }
    return out + "]";
}

template <class T, std::size_t... I>
std::string tuple_text(const T& value, std::index_sequence<I...>) {
    std::string out = "(";
    ((out += (I == 0 ? "" : ", ") + render_value(std::get<I>(value))), ...);
    return out + ")";
}

template <class T>
std::string default_value_text(const T& value) {
    if constexpr (std::is_same_v<T, bool>) {
        return value ? "true" : "false";
    } else if constexpr (std::is_same_v<T, char>) {
        return quoted_char(value);
    } else if constexpr (std::is_same_v<T, std::nullptr_t>) {
        return "nullptr";
    } else if constexpr (std::is_same_v<T, std::nullopt_t>) {
        return "nullopt";
    } else if constexpr (is_text<T>::value) {
        const std::optional<std::string_view> text = text_of(value);
        return text ? quoted_text(*text) : "nullptr";
    } else if constexpr (is_int128<T>) {
        return int128_text(value);
    } else if constexpr (is_ordering<T>::value) {
        return ordering_text(value);
    } else if constexpr (std::is_integral_v<T>) {
        // Unary plus: the small character types show as numbers too.
        return std::to_string(+value);
    } else if constexpr (std::is_floating_point_v<T>) {
        if constexpr (std::is_same_v<T, long double> || std::is_same_v<T, float>) {
            return float_text(value);
        } else {
            return float_text(static_cast<double>(value));
        }
    } else if constexpr (std::is_enum_v<T>) {
        return std::to_string(+static_cast<std::underlying_type_t<T>>(value));
    } else if constexpr (is_optional<T>::value) {
        return value ? "optional(" + render_value(*value) + ")" : "nullopt";
    } else if constexpr (std::is_pointer_v<T> && std::is_object_v<std::remove_pointer_t<T>>) {
        return value == nullptr ? "nullptr" : pointer_text(static_cast<const void*>(value));
    } else if constexpr (is_streamable<T>::value && !std::is_pointer_v<T>) {
        std::ostringstream out;
        out << value;
        return out.str();
    } else if constexpr (is_range<T>::value) {
        return range_text(value);
    } else if constexpr (is_pair_or_tuple<T>::value) {
        return tuple_text(value, std::make_index_sequence<std::tuple_size<T>::value>{});
    } else {
        return object_size_text(sizeof(T));
    }
}

}  // namespace detail

// Specialise for a type of your own (see the top of this file); `Enable` is
// there for partial specialisations with std::enable_if_t.
template <class T, class Enable>
struct value_text {
    static std::string render(const T& value) { return detail::default_value_text(value); }
};

}  // namespace vesk_test
