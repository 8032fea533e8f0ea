// Template cases, for test authors (reached through <vesk_test/vesk_test.hpp>):
//
//     VESK_TEST_TEMPLATE(round_trips, T, int, double, std::string) {
//         const T value{};
//         VESK_CHECK(parse<T>(print(value)) == value);
//     }
//
// registers one case per type, named by the type as written in the list:
// `round_trips<int>`, `round_trips<double>`, `round_trips<std::string>`.
// Attributes, in parentheses before the type's name, apply to every case:
//
//     VESK_TEST_TEMPLATE_WITH(round_trips, (vesk_test::ignored("slow")), T, int, double) { ... }
#pragma once

#include <cstddef>
#include <initializer_list>

#include "vesk_test/vesk_test.hpp"

namespace vesk_test::detail {

// The bodies of one template case, one per type of the list, in order.
template <class Bodies, class... Types>
struct template_bodies {
    static constexpr plain_body bodies[] = {Bodies::template body<Types>()...};
};

// Registers the cases `<name><<type>>`, one per type of `types` (the list
// as written, split at its top-level commas) with the body at the same place
// of `bodies`, when constructed (before `main`).
struct template_registration {
    template <std::size_t N>
    template_registration(const char* name, const char* types, declared_at where,
                          const plain_body (&bodies)[N],
                          std::initializer_list<attribute> attributes)
        : template_registration(name, types, where, bodies, N, attributes) {}
    template_registration(const char* name, const char* types, declared_at where,
                          const plain_body* bodies, std::size_t count,
                          std::initializer_list<attribute> attributes);
};

}  // namespace vesk_test::detail

// Defines and registers a template case (see above): `T` names the type in
// the body. A type whose name holds a comma is written through an alias.
#define VESK_TEST_TEMPLATE(name, T, ...) \
    VESK_TEST_DETAIL_TEMPLATE(name, (), sizeof("VESK_TEST_TEMPLATE("), T, __VA_ARGS__)
#define VESK_TEST_TEMPLATE_WITH(name, attributes, T, ...) \
    VESK_TEST_DETAIL_TEMPLATE(name, attributes, sizeof("VESK_TEST_TEMPLATE_WITH("), T, __VA_ARGS__)
#define VESK_TEST_DETAIL_UNPARENTHESISE(...) __VA_ARGS__
#define VESK_TEST_DETAIL_TEMPLATE(name, attributes, column, T, ...)                         \
    template <class T>                                                                      \
    static void vesk_test_case_##name();                                                    \
    namespace {                                                                             \
    struct vesk_test_bodies_##name {                                                        \
        template <class Type>                                                               \
        static constexpr ::vesk_test::detail::plain_body body() {                           \
            return &vesk_test_case_##name<Type>;                                            \
        }                                                                                   \
    };                                                                                      \
    }                                                                                       \
    static const ::vesk_test::detail::template_registration vesk_test_registration_##name{  \
        #name,                                                                              \
        #__VA_ARGS__,                                                                       \
        {__FILE__, __LINE__, column},                                                       \
        ::vesk_test::detail::template_bodies<vesk_test_bodies_##name, __VA_ARGS__>::bodies, \
        {VESK_TEST_DETAIL_UNPARENTHESISE attributes}};                                      \
    template <class T>                                                                      \
    static void vesk_test_case_##name()
