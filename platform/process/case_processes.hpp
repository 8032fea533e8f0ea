// Running cases in processes of their own: on POSIX a single-threaded fork
// server, started before any thread, forks one case process per request
// (ahead of it, so that a case does not wait for its fork); on
// Windows the runner starts its own executable again for each, marked as a
// case process by an environment variable that names the inherited handles
// of its request and report pipes. The runner reads what each one writes to
// its standard output and error, and what it reports over a channel of its
// own, and learns how it ended.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/process/death_child.hpp"

namespace vesk_test::platform {

// What runs in a case process, given the request's bytes, as in a death
// check's statement process; it ends the process itself (end_case_process).
using case_process_body = statement_body;

// Windows: when the runner started this process as a case process, runs
// `body` with the request it was sent and never returns; a marker whose
// handles are not this process's pipes (set by hand) stops the process with
// an error. Without the marker, and on POSIX (whose case processes are
// forked, never started), returns at once. Call before anything of the run
// is made (files, threads, the crash guard).
void serve_if_case_process(case_process_body body);

// Starts the fork server. Call on the process's only thread, before any
// other thread starts: a fork is only safe in a single-threaded process.
// False when it cannot be started; cases then run in the runner's process.
// On Windows there is nothing to start: true.
bool start_fork_server(case_process_body body);

// In a case process: sends its report to the runner (one per process; the
// last one counts).
void send_case_report(std::string_view bytes);

// In a case process: its standard error is closed (the case closed it), so
// what the runner's code wrote there since went nowhere (workers.hpp).
bool standard_error_closed();

// In a case process: flushes C stdio and ends the process with status 0.
[[noreturn]] void end_case_process();

// Takes what a captured case process writes to its standard output and
// error, in the order written, piece by piece as the runner reads it. Called
// on the thread that collects the process; must not throw: a sink that runs
// short of memory cuts what it keeps rather than fail.
using case_output_sink = std::function<void(std::string_view bytes)>;

// How a case process ended and what it left.
struct case_process_end {
    std::uint64_t ticket = 0;
    // Its report, when it sent one.
    std::optional<std::string> report;
    // Ended at its time limit.
    bool timed_out = false;
    // The signal (POSIX) or the exception code (Windows: an exit code of the
    // form 0x8xxxxxxx or 0xCxxxxxxx) that ended it; both 0 when it exited
    // with `exit_status`.
    int signal = 0;
    std::uint32_t exception_code = 0;
    int exit_status = 0;
    // It could not be started (reported as exit status 127).
    bool not_started = false;
};

// Called for each case process that ended, one call at a time: on the
// runner's collecting thread (POSIX), on the thread that watched it (Windows).
using case_process_listener = std::function<void(case_process_end)>;

// Starts a case process for `request`. With a `capture` sink its standard
// output and error are one pipe that the runner reads into the sink; without
// one, it writes to the runner's own. The sink has taken all there is before
// `on_end` is called. At `limit` its tree is ended and it ends as timed out.
// Homes (isolated temporary directories) that it makes are removed when it
// ends, whichever way. Call from one thread (the run's main thread); on
// Windows any thread may call it.
void launch_case_process(std::uint64_t ticket, std::string_view request, case_output_sink capture,
                         std::optional<std::chrono::milliseconds> limit,
                         const case_process_listener& on_end);

// Ends every running case process and its tree; their ends are still
// reported to their listeners.
void end_case_processes();

}  // namespace vesk_test::platform
