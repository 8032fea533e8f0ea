// How a process the runner started again as a helper of the run (a worker,
// a case process, a death check's statement process) meets a fault, buffers
// the output the runner captures, and ends (Windows side only).
#pragma once

#include <windows.h>

namespace vesk_test::platform::win32 {

// From now on a fault that no handler takes (an access violation, say)
// ends this process with its exception code, with no dialog and no
// debugger: the runner names the code. `on_fault` (may be null) runs first,
// once, on the thread that met the first fault, then captured output is
// flushed (flush_captured_output); a fault inside either (C stdio's buffers
// spoilt by the first one, say) ends the process with the first one's code.
// A later call replaces `on_fault`.
void end_faults_by_their_code(void (*on_fault)(DWORD code));

// In a helper whose standard output and error are a pipe the runner reads:
// C stdio's standard output and error buffered, a buffer's worth per write
// (unbuffered, the runtime's printf writes a character at a time, each one
// write to the pipe). The order of the two streams and of what the runner's
// code writes straight stays as the case's flushing gives it: those straight
// writes flush both buffers first, and both go out at every end of the
// process, by exit, an abort or a fault.
void buffer_captured_output();

// Flushes C stdio's standard output and error when buffer_captured_output
// made them buffered; for the last moments of a process that an abort ends.
void flush_captured_output();

// Flushes C stdio and ends the process with status 0: through exit when the
// calling thread is the process's only one, so that exit handlers run
// (coverage counters, the author's atexit); beside a thread a case left
// running, at once, since static objects must not be destroyed under it.
[[noreturn]] void end_helper_process();

}  // namespace vesk_test::platform::win32
