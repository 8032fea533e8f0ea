#include "runner/execution/case_process_crash.hpp"

#include <atomic>
#include <string>

#include "platform/system/backtrace.hpp"
#include "platform/system/fatal_endings.hpp"
#include "platform/terminal/stdio.hpp"
#include "runner/execution/backtrace_text.hpp"

namespace vesk_test::runner {

namespace {

// The case process's crash record: the first crash's ending.
std::atomic<bool> claimed{false};
platform::fatal_ending first_ending;

// Async-signal-safe: an atomic and a plain store.
bool record(const platform::fatal_ending& ending) {
    if (claimed.exchange(true)) {
        return false;
    }
    first_ending = ending;
    return true;
}

void report() {
    try {
        platform::write_stderr_quietly("\n" + crash_backtrace());
    } catch (...) {
        // Out of memory, say: the process ends by its crash all the same.
    }
    platform::end_by_fatal(first_ending);
}

}  // namespace

void report_crash_frames_in_case_process() {
    if (!backtrace_wanted()) {
        return;
    }
    platform::prepare_crash_frames(true);
    platform::watch_fatal_endings(record, report);
}

}  // namespace vesk_test::runner
