// A case that ends the process: exit called from a case, or a child that a
// case forked coming back into the runner.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "runner/execution/capture.hpp"

namespace vesk_test::runner {

// What a thread that called exit while cases ran left for the main thread,
// which finishes the run's report: the case it ran (its name only on the
// case's own thread; ticket 0 for a thread of no case) and its capture. Valid once the hand-over
// ran; the thread stays parked in exit, so the buffer stays alive.
struct exit_call {
    std::string_view case_name;
    std::uint64_t ticket = 0;
    capture_buffer* buffer = nullptr;
};

// How long the main thread gets to finish the report of a run that exit
// ended, before the thread that called it ends the process itself.
inline constexpr std::chrono::milliseconds exit_report_bound{4000};

// Marks the calling thread as running the case `name` while it lives, so that
// an exit called there can name the case. `name` must outlive it.
class running_case {
  public:
    explicit running_case(std::string_view name);
    ~running_case();
    running_case(const running_case&) = delete;
    running_case& operator=(const running_case&) = delete;
};

// From here on, exit called by anything but the run's own end stops the run
// with status 101. Called on a thread other than main, the call is recorded
// and `hand_over` runs on that thread (it tells the main thread, or answers
// false when nothing will take it); the thread then waits, for
// `exit_report_bound` at most, for the main thread to hand it the report
// (finish_exit_on_calling_thread), which ends the process. Called on main, or when
// the main thread does not end the process in time: the calling thread's captured output, a line on
// standard error naming the case (when a case called it), children ended, isolated homes removed,
// status 101. Call once, on the main thread, after the run's long-lived objects exist and before
// the first case starts: the check then runs before their destructors, which would otherwise pull
// the run from under the cases still running (and the main thread waiting for them). In a child
// forked by a case, exit ends the child with its status and nothing of the runner's.
void watch_exit_calls(bool (*hand_over)());

// On the main thread, told of a call by `hand_over`: lets the thread that
// called exit run `finish(context)`, which writes the report and ends the
// process, and parks the main thread for good, so that nothing else touches
// what `finish` uses.
[[noreturn]] void finish_exit_on_calling_thread(void (*finish)(void*), void* context);

// Ends a run that exit ended: children ended, isolated homes removed,
// status 101, no exit handler run.
[[noreturn]] void end_exited_run();

// The recorded call; valid once `hand_over` was called.
const exit_call& recorded_exit_call();

// The standard-error line of an exit call: "error: test `a` called exit,
// which ends the whole test run\n", or the line for a thread of no case.
std::string exit_call_line(std::string_view case_name);

// Lets exit go through: the run's own end, right before it calls exit.
void allow_exit();

// The name of the case the calling thread runs, or empty.
std::string_view running_case_name();

// In a child that a case forked: a failed check there makes the child end
// with a failing status (101) where it would end with 0.
void note_failure_in_forked_child();
int forked_child_status(int status);

// Ends the calling process with `status` when it is a child that a case
// forked and that returned into the runner: everything after the case
// boundary belongs to the runner's own process.
void end_if_forked_child(int status);

}  // namespace vesk_test::runner
