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
// it (where the file that checks it has included <ostream>); ranges as
// [a, b, c], cut after 32 elements with a count; pairs and tuples as (a, b);
// anything else as {N-byte object}.
//
// This header stays light: it names std::string and std::ostream only
// through <iosfwd>, and the texts are built in the library.
#pragma once

#include <cstddef>
#include <iosfwd>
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

namespace detail {

// A growing text, kept by the library: what a failed check's lines are built in.
class text_out {
  public:
    text_out() = default;
    ~text_out();
    text_out(const text_out&) = delete;
    text_out& operator=(const text_out&) = delete;

    void append(const char* data, std::size_t size);
    void append(const char* c_string);
    void append(char c) { append(&c, 1); }
    const char* data() const { return data_ != nullptr ? data_ : ""; }
    std::size_t size() const { return size_; }

  private:
    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// Non-template pieces, defined in the library.
void show_quoted_text(text_out& out, const char* data, std::size_t size);
void show_quoted_char(text_out& out, char c);
void show_signed(text_out& out, long long value);
void show_unsigned(text_out& out, unsigned long long value);
void show_float(text_out& out, float value);
void show_float(text_out& out, double value);
void show_float(text_out& out, long double value);
void show_pointer(text_out& out, const void* pointer);
// A 128-bit integer's decimal text from its sign and the two 64-bit halves of its magnitude.
void show_wide_integer(text_out& out, bool negative, unsigned long long high,
                       unsigned long long low);
void show_object_size(text_out& out, std::size_t size);
// ", ... <count - shown> more (<count> in all)": the end of a cut range.
void show_cut(text_out& out, std::size_t shown, std::size_t count);
// What `write` puts on a std::ostream for `value`.
void show_streamed(text_out& out, void (*write)(std::ostream&, const void*), const void* value);

template <class...>
using void_t = void;

template <class T>
using remove_cvref_t = std::remove_cv_t<std::remove_reference_t<T>>;

// The 128-bit integers where the compiler has them: whether the standard
// library counts them as integral types depends on the dialect (gnu++17
// does, c++17 does not).
#if defined(__SIZEOF_INT128__)
__extension__ using int128 = __int128;
__extension__ using uint128 = unsigned __int128;
template <class T>
inline constexpr bool is_int128 = std::is_same_v<T, int128> || std::is_same_v<T, uint128>;

template <class T>
void show_int128(text_out& out, T value) {
    const bool negative = value < 0;
    // The magnitude, taken in the unsigned type so that the smallest value negates too.
    const uint128 magnitude =
        negative ? uint128(0) - static_cast<uint128>(value) : static_cast<uint128>(value);
    show_wide_integer(out, negative, static_cast<unsigned long long>(magnitude >> 64),
                      static_cast<unsigned long long>(magnitude));
}
#else
template <class T>
inline constexpr bool is_int128 = false;
template <class T>
void show_int128(text_out&, T) {}
#endif

// The results of `<=>`, by name.
template <class T, class = void>
struct is_ordering : std::false_type {};
#if defined(__cpp_lib_three_way_comparison)
template <class T>
struct is_ordering<T, std::enable_if_t<std::is_same_v<T, std::strong_ordering> ||
                                       std::is_same_v<T, std::weak_ordering> ||
                                       std::is_same_v<T, std::partial_ordering>>> : std::true_type {
};

template <class T>
const char* ordering_text(const T& value) {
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
const char* ordering_text(const T&) {
    return "";
}
#endif

// std::optional, known by its members (this header does not include <optional>).
template <class T, class = void>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<
    T, void_t<typename T::value_type, decltype(std::declval<const T&>().has_value()),
              decltype(*std::declval<const T&>()), decltype(std::declval<T&>().reset())>>
    : std::true_type {};

template <class T, class = void>
struct is_pair_or_tuple : std::false_type {};
template <class T>
struct is_pair_or_tuple<T, void_t<decltype(std::tuple_size<T>::value)>> : std::true_type {};

// Text: strings and views of char (known by their traits type, data() and
// size()), C strings and char arrays.
template <class T, class = void>
struct is_text : std::false_type {};
template <class T>
struct is_text<
    T,
    std::enable_if_t<std::is_same_v<typename T::traits_type::char_type, char> &&
                     std::is_same_v<decltype(std::declval<const T&>().data()), const char*> &&
                     std::is_convertible_v<decltype(std::declval<const T&>().size()), std::size_t>>>
    : std::true_type {};
template <>
struct is_text<const char*> : std::true_type {};
template <>
struct is_text<char*> : std::true_type {};
template <std::size_t N>
struct is_text<char[N]> : std::true_type {};
template <std::size_t N>
struct is_text<const char[N]> : std::true_type {};

// A text-like value's bytes; `data` is null for a null C string.
struct text_bytes {
    const char* data;
    std::size_t size;
};
inline std::size_t c_string_length(const char* text) {
    std::size_t size = 0;
    while (text[size] != '\0') {
        ++size;
    }
    return size;
}
template <class T>
text_bytes text_of(const T& value) {
    if constexpr (std::is_pointer_v<T>) {
        if (value == nullptr) {
            return {nullptr, 0};
        }
        return {value, c_string_length(value)};
    } else if constexpr (std::is_array_v<T>) {
        // Up to the first NUL, or the whole array when it holds none.
        std::size_t size = 0;
        while (size < std::extent_v<T> && value[size] != '\0') {
            ++size;
        }
        return {value, size};
    } else {
        return {value.data(), static_cast<std::size_t>(value.size())};
    }
}

// A complete std::ostream: a value shows through its `operator<<` only in a
// file that has included <ostream>. Asked once per shown type.
template <class T, class Stream, class = void>
struct stream_complete : std::false_type {};
template <class T, class Stream>
struct stream_complete<T, Stream, void_t<decltype(sizeof(Stream))>> : std::true_type {};

// An `operator<<(std::ostream&, const T&)` that is not a member of the
// stream (the stream's own members cover the numbers, shown above).
template <class T, class = void>
struct is_streamable : std::false_type {};
template <class T>
struct is_streamable<
    T, void_t<decltype(operator<<(std::declval<std::ostream&>(), std::declval<const T&>()))>>
    : stream_complete<T, std::ostream> {};

// Ranges: an array, or a type with begin() and end() (members or found
// beside the type).
template <class T, class = void>
struct has_member_range : std::false_type {};
template <class T>
struct has_member_range<
    T, void_t<decltype(std::declval<const T&>().begin()), decltype(std::declval<const T&>().end())>>
    : std::true_type {};
template <class T, class = void>
struct has_free_range : std::false_type {};
template <class T>
struct has_free_range<
    T, void_t<decltype(begin(std::declval<const T&>())), decltype(end(std::declval<const T&>()))>>
    : std::true_type {};
template <class T>
struct is_range : std::bool_constant<std::is_array_v<T> || has_member_range<T>::value ||
                                     has_free_range<T>::value> {};

template <class T>
auto range_begin(const T& range) {
    if constexpr (std::is_array_v<T>) {
        return range + 0;
    } else if constexpr (has_member_range<T>::value) {
        return range.begin();
    } else {
        return begin(range);
    }
}
template <class T>
auto range_end(const T& range) {
    if constexpr (std::is_array_v<T>) {
        return range + std::extent_v<T>;
    } else if constexpr (has_member_range<T>::value) {
        return range.end();
    } else {
        return end(range);
    }
}

// A range's elements as values (a proxy reference, as std::vector<bool>
// gives, becomes its value type).
template <class T, class = void>
struct element_of {
    using type = remove_cvref_t<decltype(*range_begin(std::declval<const T&>()))>;
};
template <class T>
struct element_of<T, void_t<typename T::value_type>> {
    using type = typename T::value_type;
};

// How many elements a range shows before it is cut.
inline constexpr std::size_t shown_elements = 32;

// Whether value_text<T> is an author's specialisation rather than the default.
template <class T, class = void>
struct has_own_text : std::true_type {};
template <class T>
struct has_own_text<T, void_t<typename value_text<T>::vesk_test_default>> : std::false_type {};

// A type of the library that shows itself (an approximate value, say).
template <class T, class = void>
struct shows_itself : std::false_type {};
template <class T>
struct shows_itself<
    T, void_t<decltype(std::declval<const T&>().vesk_test_show(std::declval<text_out&>()))>>
    : std::true_type {};

template <class T>
void show(text_out& out, const T& value);

template <class T>
void show_range(text_out& out, const T& range) {
    using element = typename element_of<T>::type;
    out.append('[');
    std::size_t count = 0;
    const auto last = range_end(range);
    for (auto it = range_begin(range); it != last; ++it, ++count) {
        if (count < shown_elements) {
            if (count > 0) {
                out.append(", ", 2);
            }
            const element& shown = *it;
            show(out, shown);
        }
    }
    if (count > shown_elements) {
        show_cut(out, shown_elements, count);
    }
    out.append(']');
}

template <class T, std::size_t... I>
void show_tuple(text_out& out, const T& value, std::index_sequence<I...>) {
    using std::get;
    out.append('(');
    ((out.append(I == 0 ? "" : ", "), show(out, get<I>(value))), ...);
    out.append(')');
}

template <class T>
void show_default(text_out& out, const T& value) {
    if constexpr (std::is_same_v<T, bool>) {
        out.append(value ? "true" : "false");
    } else if constexpr (std::is_same_v<T, char>) {
        show_quoted_char(out, value);
    } else if constexpr (std::is_same_v<T, std::nullptr_t>) {
        out.append("nullptr");
    } else if constexpr (is_text<T>::value) {
        const text_bytes text = text_of(value);
        if (text.data == nullptr) {
            out.append("nullptr");
        } else {
            show_quoted_text(out, text.data, text.size);
        }
    } else if constexpr (is_int128<T>) {
        show_int128(out, value);
    } else if constexpr (is_ordering<T>::value) {
        out.append(ordering_text(value));
    } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
        show_signed(out, value);
    } else if constexpr (std::is_integral_v<T>) {
        show_unsigned(out, value);
    } else if constexpr (std::is_floating_point_v<T>) {
        if constexpr (std::is_same_v<T, long double> || std::is_same_v<T, float>) {
            show_float(out, value);
        } else {
            show_float(out, static_cast<double>(value));
        }
    } else if constexpr (std::is_enum_v<T>) {
        show(out, +static_cast<std::underlying_type_t<T>>(value));
    } else if constexpr (is_optional<T>::value) {
        if (value.has_value()) {
            out.append("optional(");
            show(out, *value);
            out.append(')');
        } else {
            out.append("nullopt");
        }
    } else if constexpr (std::is_pointer_v<T> && std::is_object_v<std::remove_pointer_t<T>>) {
        if (value == nullptr) {
            out.append("nullptr");
        } else {
            show_pointer(out, static_cast<const void*>(value));
        }
    } else if constexpr (is_streamable<T>::value && !std::is_pointer_v<T>) {
        show_streamed(
            out,
            [](std::ostream& stream, const void* shown) {
                operator<<(stream, *static_cast<const T*>(shown));
            },
            &value);
    } else if constexpr (is_range<T>::value) {
        show_range(out, value);
    } else if constexpr (is_pair_or_tuple<T>::value) {
        show_tuple(out, value, std::make_index_sequence<std::tuple_size<T>::value>{});
    } else {
        show_object_size(out, sizeof(T));
    }
}

// Shows `value` by value_text<T>: the author's specialisation, else the rules above.
template <class T>
void show(text_out& out, const T& value) {
    if constexpr (has_own_text<T>::value) {
        const auto shown = value_text<T>::render(value);
        out.append(shown.data(), shown.size());
    } else if constexpr (shows_itself<T>::value) {
        value.vesk_test_show(out);
    } else {
        show_default(out, value);
    }
}

}  // namespace detail

// The text a failed check shows for `value`, as a std::string (include
// <string> to call it).
template <class T, class Text = std::string>
Text render_value(const T& value) {
    detail::text_out out;
    detail::show(out, value);
    return Text(out.data(), out.size());
}

// Specialise for a type of your own (see the top of this file) with a static
// `render(const T&)` that returns a std::string; `Enable` is there for
// partial specialisations with std::enable_if_t.
template <class T, class Enable>
struct value_text {
    using vesk_test_default = void;
    template <class Text = std::string>
    static Text render(const T& value) {
        return render_value<T, Text>(value);
    }
};

}  // namespace vesk_test
