// A process started again to run one death check's statement: it runs the
// check's case up to that check, whose statement ends the process.
#pragma once

#include <cstdint>
#include <span>

#include "runner/execution/execution.hpp"

namespace vesk_test::runner {

// When this process was started to run one death check's statement, runs
// the case it was sent, from `table` with `settings`, up to that check, and
// ends; otherwise returns. Call once the options are read, before anything
// of the run is made.
void serve_if_statement_process(std::span<const case_descriptor* const> table,
                                const execution_settings& settings);

// In such a process: that check's number (from 1); 0 in every other process.
std::uint64_t death_check_to_run();

}  // namespace vesk_test::runner
