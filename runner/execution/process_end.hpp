// Ending the process once a run is over, one way or another.
#pragma once

namespace vesk_test::runner {

// Kept by the case executor: a case thread counts from just before it is
// started until it is joined, so a thread that was let go counts for good.
void case_thread_starting();
void case_thread_joined();

// Flushes the C++ streams and C stdio, removes the premature-exit marker and
// ends the process with `status`. With every case thread joined it ends
// through exit, so that exit handlers run (coverage counters, leak checks,
// the author's atexit); when case threads were let go (at the first failure
// or after a write error) it ends through _Exit, since they may still run
// and static objects must not be destroyed under them.
[[noreturn]] void end_process(int status);

}  // namespace vesk_test::runner
