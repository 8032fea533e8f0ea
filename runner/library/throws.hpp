// Checks on what an expression throws, for test authors (reached through
// <vesk_test/vesk_test.hpp>):
//
//     VESK_CHECK_THROWS(parse("]"));
//     VESK_CHECK_THROWS_AS(parse("]"), std::invalid_argument);
//     VESK_CHECK_NOTHROW(parse("[]"));
//
// Each fails the case like VESK_CHECK, naming the expression and, when an
// exception came, its type. A failure or skip raised inside the expression
// passes through them untouched.
#pragma once

#include "vesk_test/vesk_test.hpp"

namespace vesk_test::detail {

// Called in a handler: lets the library's own failure or skip go on unwinding.
void rethrow_if_ours();

// The failures of the three checks; `expected_type` is null for
// VESK_CHECK_THROWS. Called in the handler of the exception that came, if any.
// Each ends the work as a failed VESK_CHECK does, and returns where that
// one returns: on a thread handed the case with case_scope, in a tear-down.
void fail_nothing_thrown(const char* expression, const char* expected_type,
                         source_position where = source_position::here());
void fail_other_exception(const char* expression, const char* expected_type,
                          source_position where = source_position::here());
void fail_exception_thrown(const char* expression,
                           source_position where = source_position::here());

}  // namespace vesk_test::detail

// Each takes the position of its first character as VESK_CHECK does.
#define VESK_CHECK_THROWS VESK_TEST_DETAIL_AT_START VESK_TEST_DETAIL_CHECK_THROWS
#define VESK_CHECK_THROWS_AS VESK_TEST_DETAIL_AT_START VESK_TEST_DETAIL_CHECK_THROWS_AS
#define VESK_CHECK_NOTHROW VESK_TEST_DETAIL_AT_START VESK_TEST_DETAIL_CHECK_NOTHROW

// Fails the case when the expression throws nothing.
#define VESK_TEST_DETAIL_CHECK_THROWS(...)                                   \
    do {                                                                     \
        bool vesk_test_threw = false;                                        \
        try {                                                                \
            static_cast<void>(__VA_ARGS__);                                  \
        } catch (...) {                                                      \
            ::vesk_test::detail::rethrow_if_ours();                          \
            vesk_test_threw = true;                                          \
        }                                                                    \
        if (!vesk_test_threw) {                                              \
            ::vesk_test::detail::fail_nothing_thrown(#__VA_ARGS__, nullptr, vesk_test_at); \
        }                                                                    \
    } while (false)

// Fails the case unless the expression throws an exception that a handler of
// `type` catches; names the type that came instead, if any.
#define VESK_TEST_DETAIL_CHECK_THROWS_AS(expression, type)                 \
    do {                                                                   \
        bool vesk_test_caught = false;                                     \
        try {                                                              \
            static_cast<void>(expression);                                 \
        } catch (const type&) {                                            \
            ::vesk_test::detail::rethrow_if_ours();                        \
            vesk_test_caught = true;                                       \
        } catch (...) {                                                    \
            ::vesk_test::detail::rethrow_if_ours();                        \
            vesk_test_caught = true;                                       \
            ::vesk_test::detail::fail_other_exception(#expression, #type, vesk_test_at); \
        }                                                                  \
        if (!vesk_test_caught) {                                           \
            ::vesk_test::detail::fail_nothing_thrown(#expression, #type, vesk_test_at); \
        }                                                                  \
    } while (false)

// Fails the case when the expression throws, naming what it threw.
#define VESK_TEST_DETAIL_CHECK_NOTHROW(...)                           \
    do {                                                              \
        try {                                                         \
            static_cast<void>(__VA_ARGS__);                           \
        } catch (...) {                                               \
            ::vesk_test::detail::rethrow_if_ours();                   \
            ::vesk_test::detail::fail_exception_thrown(#__VA_ARGS__, vesk_test_at); \
        }                                                             \
    } while (false)
