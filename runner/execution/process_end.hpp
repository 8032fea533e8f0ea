// Ending the process once a run is over, one way or another.
#pragma once

namespace vesk_test::runner {

// Kept by the case executor: a case thread counts from just before it is
// started until its last step.
void case_thread_starting();
void case_thread_finished();

// Flushes the C++ streams and C stdio, removes the premature-exit marker and
// ends the process with `status`. With no case thread running it ends through
// exit, so that exit handlers run (coverage counters, leak checks, the
// author's atexit); while case threads still run (abandoned at the first
// failure or after a write error) it ends through _Exit, since static objects
// must not be destroyed under them.
[[noreturn]] void end_process(int status);

}  // namespace vesk_test::runner
