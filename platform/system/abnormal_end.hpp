// Catching an abort, and ending the process the way an abort does.
#pragma once

namespace vesk_test::platform {

// Calls `handler` when the process receives an abort (SIGABRT), on the aborting thread.
void install_abort_handler(void (*handler)());

// Gives the abort its default meaning back.
void remove_abort_handler();

// Ends the process at once with the platform's abnormal-termination status:
// death by SIGABRT with default handling on POSIX, exit code 3 on Windows.
// Async-signal-safe.
[[noreturn]] void end_abnormally();

}  // namespace vesk_test::platform
