// The frames of a crash in a process that runs cases for the runner (a
// process per case, a worker).
#pragma once

#include <string>

#include "platform/system/fatal_endings.hpp"

namespace vesk_test::runner {

// With VESK_TEST_BACKTRACE set, watches for a crash (a fatal signal; on
// Windows an abort or an unhandled structured exception): the frames of the
// crashing thread are taken in the handler (async-signal-safe) and named on
// a watcher thread, which calls `tell` with the crash's ending and an empty
// line, `stack backtrace:` and the frames, faulting function first; then the
// process ends by the same ending, so that its runner sees the crash as
// before. `tell` may throw: the process ends all the same. Call once, before
// the cases run and before any thread of theirs starts. Unset, nothing is
// installed, a crash keeps its default effect, and the answer is false.
bool watch_crash_frames(void (*tell)(const platform::fatal_ending& ending,
                                     const std::string& frames));

}  // namespace vesk_test::runner
