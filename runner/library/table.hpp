// Tables of cases, for test authors (reached through <vesk_test/vesk_test.hpp>):
//
//     struct sum_row { const char* label; int a, b, sum; };
//     const sum_row sums[] = {{"small", 1, 2, 3}, {"negative", -1, -2, -3}};
//
//     VESK_TEST_TABLE(adds, sums, row) {
//         VESK_CHECK(row.a + row.b == row.sum);
//     }
//
// registers one case per row, named `adds::small` and `adds::negative`.
#pragma once

#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "vesk_test/vesk_test.hpp"

namespace vesk_test::detail {

// The element type of a table's rows.
template <class Rows>
using row_of = std::remove_cv_t<
    std::remove_reference_t<decltype(*std::begin(std::declval<std::remove_reference_t<Rows>&>()))>>;

// One row of a table: its label and the body called with it.
struct table_row {
    std::string_view label;
    std::function<void()> body;
};

// Registers a table whose rows `make_rows` gives when the run starts (before
// the cases are listed or run): its cases `<table>::<label>`, one per row; a
// row with an empty label, or a label given twice, stops the run at its start.
void register_table(const char* table, declared_at where,
                    std::function<std::vector<table_row>()> make_rows,
                    std::initializer_list<attribute> attributes);

// Adds a table when constructed (before `main`). Its rows are read when the
// run starts, once every static of the program is made, so rows defined in
// another source file count whatever the link order; rows given as a
// temporary are kept.
struct table_registration {
    template <class Rows, class Row>
    table_registration(const char* table, declared_at where, Rows&& table_rows,
                       void (*body)(const Row&), std::initializer_list<attribute> attributes) {
        if constexpr (std::is_lvalue_reference_v<Rows>) {
            const auto* where_rows = &table_rows;
            register_table(
                table, where,
                [where_rows, body] {
                    std::vector<table_row> entries;
                    for (const Row& each_row : *where_rows) {
                        entries.push_back({std::string_view(each_row.label),
                                           [body, &each_row] { body(each_row); }});
                    }
                    return entries;
                },
                attributes);
        } else {
            const auto kept =
                std::make_shared<const std::decay_t<Rows>>(std::forward<Rows>(table_rows));
            register_table(
                table, where,
                [kept, body] {
                    std::vector<table_row> entries;
                    for (const Row& each_row : *kept) {
                        entries.push_back({std::string_view(each_row.label),
                                           [body, &each_row, kept] { body(each_row); }});
                    }
                    return entries;
                },
                attributes);
        }
    }
};

// Reads the rows of every table registered so far and registers their cases.
void expand_tables();

}  // namespace vesk_test::detail

// Defines a table of cases named `name` (an identifier): one case per element
// of `rows` (an array or a range whose elements have a `label` member that
// converts to std::string_view), named `name::label`; `row` names the
// element, a const reference, in the body. Attributes after `row` apply to
// every case of the table: VESK_TEST_TABLE(name, rows, row[, attributes...]) { body }.
// (The empty last argument keeps a call without attributes valid C++17.)
#define VESK_TEST_TABLE(name, rows, ...) VESK_TEST_DETAIL_TABLE(name, rows, __VA_ARGS__, )
#define VESK_TEST_DETAIL_TABLE(name, rows, row, ...)                                         \
    static void vesk_test_case_##name(const ::vesk_test::detail::row_of<decltype((rows))>&); \
    static const ::vesk_test::detail::table_registration vesk_test_registration_##name{      \
        #name,                                                                               \
        {__FILE__, __LINE__, sizeof("VESK_TEST_TABLE(")},                                    \
        rows,                                                                                \
        &vesk_test_case_##name,                                                              \
        {__VA_ARGS__}};                                                                      \
    static void vesk_test_case_##name(const ::vesk_test::detail::row_of<decltype((rows))>& row)
