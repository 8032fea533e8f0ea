// Splitting the selected cases among the processes of a sharded run.
#pragma once

#include <vector>

#include "runner/execution/case.hpp"
#include "runner/options/engine_settings.hpp"

namespace vesk_test::runner {

// Keeps the cases at positions index, index + total, ... of the list, in order.
void keep_shard_cases(std::vector<case_descriptor>& cases, shard_choice shard);

}  // namespace vesk_test::runner
