// Choosing and ordering the cases of a run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runner/execution/case.hpp"
#include "runner/options/options.hpp"

namespace vesk_test::runner {

// Filters, skip filters, the tag selection, the expected-failure exclusion and the ignored mode,
// in that order, removing cases in place and never reordering the rest.
void select_cases(const run_options& options, std::vector<case_descriptor>& cases);

// Permutes the cases by the seed: the same seed and names give the same order.
void shuffle_cases(std::vector<case_descriptor>& cases, std::uint64_t seed);

}  // namespace vesk_test::runner
