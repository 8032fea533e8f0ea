// Running cases in processes of their own: on POSIX a single-threaded fork
// server, started before any thread, forks one case process per request; the
// runner reads what each one writes to its standard output and error, and
// what it reports over a channel of its own, and learns how it ended.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vesk_test::platform {

// What runs in a case process, given the request's bytes; it ends the
// process itself (end_case_process).
using case_process_body = void (*)(std::string_view request);

// Starts the fork server. Call on the process's only thread, before any
// other thread starts: a fork is only safe in a single-threaded process.
// False when the platform has no fork server or it cannot be started; cases
// then run in the runner's process.
bool start_fork_server(case_process_body body);

// In a case process: sends its report to the runner (one per process; the
// last one counts).
void send_case_report(std::string_view bytes);

// In a case process: flushes C stdio and ends the process with status 0.
[[noreturn]] void end_case_process();

// How a case process ended and what it left.
struct case_process_end {
    std::uint64_t ticket = 0;
    // What it wrote to its standard output and error, in the order written
    // (empty without capture).
    std::string output;
    // Its report, when it sent one.
    std::optional<std::string> report;
    // Ended at its time limit.
    bool timed_out = false;
    // The signal that ended it, or 0 when it exited with `exit_status`.
    int signal = 0;
    int exit_status = 0;
};

// Called on the runner's collecting thread for each case process that ended.
using case_process_listener = std::function<void(case_process_end)>;

// Starts a case process for `request`. With `capture` its standard output
// and error are one pipe that the runner reads; without, it writes to the
// runner's own. At `limit` its tree is ended and it ends as timed out.
// Homes (isolated temporary directories) that it makes are removed when it
// ends, whichever way. Call from one thread (the run's main thread).
void launch_case_process(std::uint64_t ticket, std::string_view request, bool capture,
                         std::optional<std::chrono::milliseconds> limit,
                         const case_process_listener& on_end);

// Ends every running case process and its tree; their ends are still
// reported to their listeners.
void end_case_processes();

}  // namespace vesk_test::platform
