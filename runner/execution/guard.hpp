// The unrecoverable-failure guard: a fatal signal, an abort, a terminate or
// (on Windows) an unhandled structured exception on any thread. The dying
// thread only records what happened; the run's own report is finished on
// the main thread (or, when main itself died, on the watcher), and the
// process then ends by the same ending, within a bound whatever happens.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/system/fatal_endings.hpp"
#include "runner/execution/capture.hpp"
#include "runner/execution/failure.hpp"

namespace vesk_test::runner {

// How long the report of a crash may take before the process ends anyway
// (a crash inside the allocator, a report writer that blocks).
inline constexpr std::chrono::milliseconds crash_report_bound{4000};

// What the dying thread left: filled in the signal handler, read once the
// watcher has been woken.
struct crash_facts {
    platform::fatal_ending ending;
    thread_identity thread;
    // The case the dying thread ran (its ticket), 0 for a thread of no case.
    std::uint64_t ticket = 0;
    // The dying thread's capture, when it had one.
    capture_buffer* buffer = nullptr;
    // For an abort or a terminate: the failure report's message, in two
    // pieces that need no allocation.
    std::string_view message;
    std::string_view detail;
    bool on_main = false;
};

// Installs the guard for the run: `on_crash` runs on the watcher thread once
// a crash was recorded (it hands the crash to the main thread); after
// `bound` the watcher ends the process itself. When main itself died, the
// watcher writes what it can (the dying thread's output and failure report)
// and ends the process.
void guard_against_crashes(void (*on_crash)());

// The recorded crash; valid once `on_crash` was called.
const crash_facts& recorded_crash();

// Marks the calling thread as running the case with `ticket` (0: none).
void set_crash_ticket(std::uint64_t ticket);
// The ticket of the case the calling thread runs (0: none).
std::uint64_t this_thread_ticket();

// Writes the dying thread's captured output to standard output, then, for
// an abort or a terminate, its failure report at `where` to standard error.
// Returns that output (it stays as it is: its thread is parked for good).
std::string_view write_crash_output(const crash_facts& crash, source_position where);

// Ends the process by the recorded crash.
[[noreturn]] void end_by_crash();

}  // namespace vesk_test::runner
