// Cases in other processes (VESK_TEST_ISOLATE): the runner's process
// supervises; each case runs in one of the worker processes it starts, one
// case at a time in each. In worker mode a worker runs case after case; with
// a process per case, each worker runs one case and ends, its standard
// output and error captured whole as the case's output.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <span>

#include "runner/execution/execution.hpp"

namespace vesk_test::runner {

// How cases are contained in other processes.
struct containment_plan {
    // Each case in a fresh process of its own; otherwise a worker runs case
    // after case.
    bool process_per_case = false;
    // As many cases as run at once.
    std::size_t at_once = 1;
};

// When this process was started as a worker (Windows), serves the cases it is
// sent, from `table` with `settings`, and ends; otherwise returns. Call once
// the options are read, before anything of the run is made.
void serve_if_worker(std::span<const case_descriptor* const> table,
                     const execution_settings& settings);

// Starts what workers come from (on POSIX, a fork server holding `table`).
// Call on the only thread, before any other starts, and before the runner
// makes its own copies of the table. False when this platform cannot:
// cases then run in the runner's process.
bool start_workers(std::span<const case_descriptor* const> table,
                   const execution_settings& settings, const containment_plan& plan);

// Starts each case in a worker; ignored cases and benchmarks stay in the
// runner's process, as case_executor has them. A case that ends its worker
// fails, named by that ending. In worker mode, one whose worker ended
// without saying so (killed from outside) runs once more in a fresh worker.
// At `limit` a case's worker and its tree are ended and the case fails as
// timed out.
class worker_executor : public case_executor {
  public:
    // Starts as many workers as cases run at once, so that they are ready
    // by the first case; with a process per case, keeps that many ready.
    worker_executor(execution_settings settings, completion_queue& queue,
                    std::optional<std::chrono::milliseconds> limit, containment_plan plan);
    ~worker_executor() override;

    std::uint64_t start(case_descriptor descriptor) override;
    // With no case running the workers are let go and given a moment to end
    // by themselves (their exit handlers run); otherwise every worker and
    // its tree is ended.
    void abandon_running() override;

    struct supervision;

  private:
    std::shared_ptr<supervision> supervision_;
};

}  // namespace vesk_test::runner
