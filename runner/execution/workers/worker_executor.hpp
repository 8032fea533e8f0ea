// Worker mode (VESK_TEST_ISOLATE=worker): the runner's process supervises;
// each case runs in one of the worker processes it starts, one case at a
// time in each, so that at most as many workers run as cases run at once.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <span>

#include "runner/execution/execution.hpp"

namespace vesk_test::runner {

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
                   const execution_settings& settings);

// Starts each case in a worker; ignored cases and benchmarks stay in the
// runner's process, as case_executor has them. A case that ends its worker
// fails, named by that ending; one whose worker ended without saying so
// (killed from outside) runs once more in a fresh worker. At `limit` a
// case's worker and its tree are ended and the case fails as timed out.
class worker_executor : public case_executor {
  public:
    // Starts `ahead` workers at once, so that they are ready by the first
    // case.
    worker_executor(execution_settings settings, completion_queue& queue,
                    std::optional<std::chrono::milliseconds> limit, std::size_t ahead);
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
