// Running a statement in a child process to see whether it ends the process:
// the ground of death checks.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/system/result.hpp"

namespace vesk_test::platform {

// How the child ended, and what it wrote to its standard error.
struct child_ending {
    // The statement returned: the child said so on a channel of its own,
    // which no exit status of the statement can imitate.
    bool returned = false;
    // Otherwise it exited with `exit_status`...
    bool exited = true;
    int exit_status = 0;
    // ...or the signal (POSIX) or exception code (Windows) `ending_code`
    // ended it.
    std::uint32_t ending_code = 0;
    std::string err;
};

// How long the check still reads the child's standard error once the child
// has ended: a process the statement started that inherited it (a helper
// left in the background, say) holds the check this long at most, and what
// it writes later is not read.
inline constexpr std::chrono::milliseconds statement_stderr_grace{250};

// Runs the statement in a child process, with its standard error a pipe the
// caller reads and its standard output discarded; what the child leaves
// running in its process group (POSIX) or job (Windows) is ended with it.
// POSIX: forks the calling thread when it is the process's only thread (no
// other thread can hold a lock the child needs, the allocator's among them,
// whatever the build), or when there is no case to run again (`relaunch`
// empty: only the calling thread lives on in the child then). Otherwise, as
// on Windows, starts the executable again for `relaunch`, a case request
// naming the case and the check: that process runs the case up to the check,
// whose statement it runs. An empty `relaunch` is an error on Windows.
// `check` names the check (its position): the process started again must
// reach this one, not another that its threads reached first.
result<child_ending> run_in_child(void (*call)(void*), void* work, std::string_view relaunch,
                                  std::string_view check);

// Why a check failed whose process started again reached the check named
// `reached` first, another one.
std::string another_check_reached(std::string_view reached);

// "signal 6 (SIGABRT)", "exception 0xC0000005 (EXCEPTION_ACCESS_VIOLATION)"
// or "exit status 3".
std::string child_ending_text(const child_ending& ending);

// --- In a process started again to run one death check's statement.

// What runs in such a process, given the request's bytes: the case up to
// the check.
using statement_body = void (*)(std::string_view request);

// When the runner started this process to run a death check's statement (an
// environment variable marks it, naming the runner, and on Windows the
// inherited handles of its channels), runs `body` with the request it was
// sent, and never returns; a marker set by hand stops the process with an
// error naming it. Otherwise returns at once. Call before anything of the
// run is made.
void serve_if_statement_process(statement_body body);

// The case reached the check named `check`: standard error goes to the
// checking process from now on (until now it went nowhere), which learns
// which check was reached.
void statement_reached(std::string_view check);

// The statement returned: tells the checking process, and ends.
[[noreturn]] void statement_returned();

// The case ended in such a process. Once the check was reached, its
// statement runs on another thread, which ends the process: this thread
// waits for that. Otherwise the checking process learns that the case did
// not reach the check.
[[noreturn]] void end_statement_process();

}  // namespace vesk_test::platform
