// Running a statement in a child process to see whether it ends the process:
// the ground of death checks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/system/result.hpp"

namespace vesk_test::platform {

// How the child ended, and what it wrote to its standard error.
struct child_ending {
    // It exited with `exit_status` (0 when the statement returned).
    bool exited = true;
    int exit_status = 0;
    // Otherwise the signal (POSIX) or exception code (Windows) that ended it.
    std::uint32_t ending_code = 0;
    std::string err;
};

// How a process started again to run one death check's statement ends when
// the statement returns, and when its case never reached that check: exit
// statuses no statement is expected to give.
inline constexpr int statement_returned_status = 0x2DEAD0;
inline constexpr int check_not_reached_status = 0x2DEAD1;

// Runs the statement in a child process, with its standard error a pipe the
// caller reads and its standard output discarded.
// POSIX: forks the calling thread; the child runs `call(work)` and exits
// with 0 when it returns. Only the calling thread lives on in the child, so
// the statement should not need the others. `relaunch` is not used.
// Windows: starts the executable again as a case process for `relaunch`, a
// case request naming the case and the check; that process runs the case up
// to the check, whose statement it runs (then ends with
// statement_returned_status when it returns). An empty `relaunch` (a check
// outside any case) is an error there.
result<child_ending> run_in_child(void (*call)(void*), void* work, std::string_view relaunch);

// "signal 6 (SIGABRT)", "exception 0xC0000005 (EXCEPTION_ACCESS_VIOLATION)"
// or "exit status 3".
std::string child_ending_text(const child_ending& ending);

}  // namespace vesk_test::platform
