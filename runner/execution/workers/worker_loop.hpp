// The worker's side of worker mode: a process that runs case after case on
// its one thread, as the supervisor asks, and reports each.
#pragma once

#include <span>

#include "runner/execution/execution.hpp"

namespace vesk_test::runner {

// Remembers the caller's case table and the run's settings, which workers
// run cases from and with. `table` must stay as it is until the workers are
// made (on POSIX they are forked with it).
void prepare_worker_cases(std::span<const case_descriptor* const> table,
                          const execution_settings& settings);

// The body of a worker: serves the supervisor's requests until there are
// none. A case that ends the worker (a fatal signal, an exception, exit)
// first sends what it had printed.
void serve_worker_cases();

}  // namespace vesk_test::runner
