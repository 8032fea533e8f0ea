// Ending a run while cases still run: on a request from outside, at the
// first failure with fail-fast, or when the report cannot be written.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "runner/execution/execution.hpp"

namespace vesk_test::runner {

// How long cases whose children were ended get to unwind (and remove their
// isolated homes themselves) before the process ends without them.
inline constexpr std::chrono::milliseconds unwind_grace{2000};

// How long after a request from outside the process is ended regardless,
// should the main thread not get to it (a body that loops on it).
inline constexpr std::chrono::milliseconds stop_deadline{4000};

// Ends the child processes of every running case, then waits up to `grace`
// for `running` completions on `queue`, which are dropped unreported, ends
// what tools left running that was re-parented to the runner
// (platform::end_adopted_processes), and finally removes every isolated home
// that is still there. Case threads are
// abandoned (detached) beforehand by the caller.
void wind_down(completion_queue& queue, std::size_t running, std::chrono::milliseconds grace);

// The standard-error line of a run stopped from outside, e.g.
// "test run interrupted by SIGINT: 2 running tests stopped\n".
std::string interruption_line(std::string_view request_name, std::size_t stopped);

// The names of the stopped cases that follow that line, each on a line of
// its own, indented by four blanks.
std::string stopped_case_lines(const std::vector<std::string>& names);

}  // namespace vesk_test::runner
