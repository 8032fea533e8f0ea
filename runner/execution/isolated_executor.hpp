// Isolation mode (VESK_TEST_ISOLATE): every case that runs does so in a
// process of its own; the runner's process schedules, collects and reports.
#pragma once

#include <chrono>
#include <optional>
#include <span>
#include <vector>

#include "runner/execution/execution.hpp"
// The words of a case process's ending, which its callers name.
#include "runner/execution/workers/case_reports.hpp"

namespace vesk_test::runner {

// When this process was started by a runner as a case process (Windows) or
// to run one death check's statement (either platform), runs the case it was
// sent, from `table` with `settings`, and ends;
// otherwise returns. Call once the options are read, before anything of the
// run is made.
void serve_if_case_process(std::span<const case_descriptor* const> table,
                           const execution_settings& settings);

// In a process started again to run one death check of its case: that
// check's number (from 1); 0 in every other process.
std::uint64_t death_check_to_run();

// Starts the fork server that case processes come from, with the case table
// and settings they run with. Call on the only thread, before any other
// starts; `table` must stay as it is in the calling process until the fork
// (the server keeps its own copy). Every byte the runner holds at the fork is
// copied again for each case process, so call it before the runner makes its
// own copies of the table. False when this platform cannot isolate cases:
// they then run in the runner's process.
bool start_case_processes(std::span<const case_descriptor* const> table,
                          const execution_settings& settings);

// Starts each case in a case process of its own; ignored cases and measured
// benchmarks stay in the runner's process, as case_executor has them.
class isolated_executor : public case_executor {
  public:
    isolated_executor(execution_settings settings, completion_queue& queue,
                      std::optional<std::chrono::milliseconds> limit)
        : case_executor(std::move(settings), queue), limit_(limit) {}

    std::uint64_t start(case_descriptor descriptor) override;
    void abandon_running() override;

  private:
    std::optional<std::chrono::milliseconds> limit_;
};

}  // namespace vesk_test::runner
