// The frames of a crash in a case process (isolation, workers).
#pragma once

namespace vesk_test::runner {

// Call once in a case process before its case runs, before any thread of
// the case starts. With VESK_TEST_BACKTRACE set, a crash there (a fatal
// signal; on Windows an abort or an unhandled structured exception) writes
// an empty line, `stack backtrace:` and the crashing thread's frames,
// faulting function first, to standard error, which the runner captures as
// the case's output ahead of its `note: signal 11 (SIGSEGV)`; then the
// process ends by the same ending, so its runner sees the crash as before.
// The frames are taken in the handler (async-signal-safe) and named on a
// watcher thread. Unset, nothing is installed and a crash keeps its
// default effect.
void report_crash_frames_in_case_process();

}  // namespace vesk_test::runner
