// Subcases, for test authors (reached through <vesk_test/vesk_test.hpp>):
//
//     VESK_TEST(reads_lines) {
//         line_reader reader;                 // the set-up of every path
//         VESK_SUBCASE("empty input") {
//             VESK_CHECK(reader.read("").empty());
//         }
//         VESK_SUBCASE("one line") {
//             VESK_CHECK(reader.read("a\n").size() == 1);
//         }
//     }
//
// The body runs once for each leaf subcase, from the top, entering one
// subcase at each level: here twice. Subcases nest. Every path runs even
// when an earlier one failed; the case fails when any path failed, and each
// failure names its path (`in subcase: "one line"`). A retry runs every path
// again.
#pragma once

#include "vesk_test/vesk_test.hpp"

namespace vesk_test::detail {

// One VESK_SUBCASE: entered (true) when it is on this run's path.
class subcase_entry {
  public:
    subcase_entry(text_ref name, source_position where);
    ~subcase_entry();
    subcase_entry(const subcase_entry&) = delete;
    subcase_entry& operator=(const subcase_entry&) = delete;
    explicit operator bool() const { return entered_; }

  private:
    bool entered_;
    int exceptions_;
};

}  // namespace vesk_test::detail

// VESK_SUBCASE(name) { ... }: a subcase named by a text (see above).
#define VESK_SUBCASE(name) \
    VESK_TEST_DETAIL_SUBCASE(name, VESK_TEST_DETAIL_JOIN(vesk_test_subcase_, __COUNTER__))
#define VESK_TEST_DETAIL_SUBCASE(name, entry) \
    if (const ::vesk_test::detail::subcase_entry entry{name, ::vesk_test::source_position::here()})
#define VESK_TEST_DETAIL_JOIN(a, b) VESK_TEST_DETAIL_JOIN_NOW(a, b)
#define VESK_TEST_DETAIL_JOIN_NOW(a, b) a##b
