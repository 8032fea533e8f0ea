// The processes a fake vesk recorded (FAKE_VESK_PID_DIR): which they are and
// whether they still run.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace e2e {

// The process ids recorded in `dir`, one empty file named after each.
std::vector<std::uint64_t> recorded_pids(const std::string& dir);

// Whether the process still runs (a zombie whose parent is gone does not).
bool process_running(std::uint64_t pid);

// Ends the process at once, if it still runs.
void end_process(std::uint64_t pid);

// The recorded processes that still run after up to `patience`; each of
// them is ended before this returns, so that a failing test leaves nothing.
std::vector<std::uint64_t> fakes_left_running(const std::string& dir,
                                              std::chrono::milliseconds patience);

}  // namespace e2e
