// A case that ends the process: exit called from a case, or a child that a
// case forked coming back into the runner.
#pragma once

#include <string_view>

namespace vesk_test::runner {

// Marks the calling thread as running the case `name` while it lives, so that
// an exit called there can name the case. `name` must outlive it.
class running_case {
  public:
    explicit running_case(std::string_view name);
    ~running_case();
    running_case(const running_case&) = delete;
    running_case& operator=(const running_case&) = delete;
};

// From here on, exit called by anything but the run's own end stops the run:
// the calling thread's captured output, a line on standard error naming the
// case (when a case called it), children ended, isolated homes removed,
// status 101. Call once, on the main thread, after the run's long-lived
// objects exist and before the first case starts: the check then runs before
// their destructors, which would otherwise pull the run from under the cases
// still running (and the main thread waiting for them). In a child forked by
// a case, exit ends the child with its status and nothing of the runner's.
void watch_exit_calls();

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
