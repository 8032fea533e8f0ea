// Golden files, for test authors:
//
//     #include <vesk_test/golden.hpp>
//
//     VESK_TEST(listing_stays) {
//         vesk_test::check_golden(listing(), "listing.txt");
//     }
#pragma once

#include <string_view>

#include "runner/library/golden.hpp"
#include "vesk_test/vesk_test.hpp"

namespace vesk_test {

// Compares `actual` (text or bytes) with the golden file `name` (a path
// relative to the golden directory: VESK_TEST_GOLDEN_DIR when set, else the
// one given with the CMake function vesk_test_golden_dir). A difference fails
// the case with a line diff; a missing file fails it saying how to create it.
// With VESK_TEST_UPDATE_GOLDENS set (to anything but 0) a missing or
// different file is written instead, and one line on standard error names it.
void check_golden(std::string_view actual, std::string_view name,
                  source_position where = source_position::here());

}  // namespace vesk_test
