// A plain unit case for the tests that need a descriptor and nothing more.
#pragma once

#include <optional>
#include <string_view>

#include "runner/execution/case.hpp"

inline vesk_test::runner::case_descriptor unit_case(
    std::string_view name, decltype(vesk_test::runner::case_descriptor::body) body = {}) {
    // Designated initialisers must follow the order in which the struct declares its fields, so a
    // new one goes in its declared place.
    return vesk_test::runner::case_descriptor{.name = name,
                                              .ignore = false,
                                              .ignore_message = std::nullopt,
                                              .source_path = "",
                                              .start_line = 1,
                                              .start_col = 1,
                                              .end_line = 1,
                                              .end_col = 1,
                                              .should_fail = {},
                                              .compile_fail = false,
                                              .no_run = false,
                                              .kind = vesk_test::runner::case_kind::unit,
                                              .body = body};
}
