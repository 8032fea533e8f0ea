// Running a statement in a child process to see whether it ends the process:
// the ground of death checks.
#pragma once

#include <string>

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

// POSIX: forks the calling thread; the child, with its standard error a pipe
// and its standard output discarded, runs `call(work)` and exits with 0 when
// it returns. Only the calling thread lives on in the child, so the
// statement should not need the others. Windows: not available (an error).
result<child_ending> run_in_child(void (*call)(void*), void* work);

}  // namespace vesk_test::platform
