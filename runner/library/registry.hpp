// The cases that VESK_TEST and VESK_BENCHMARK register before `main`.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "runner/execution/case.hpp"

namespace vesk_test::runner {

// Adds a case; its texts must outlive the process (string literals).
void register_case(case_descriptor descriptor);

// Every registered case, in ascending name order whatever the registration
// order (cases of one name keep their registration order).
std::vector<const case_descriptor*> registered_cases();

// The first name that two registered cases share, if any.
std::optional<std::string_view> duplicate_case_name(
    const std::vector<const case_descriptor*>& sorted);

}  // namespace vesk_test::runner
