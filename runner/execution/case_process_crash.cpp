#include "runner/execution/case_process_crash.hpp"

#include <atomic>

#include "platform/system/backtrace.hpp"
#include "runner/execution/backtrace_text.hpp"

namespace vesk_test::runner {

namespace {

// The first crash's ending, and who is told of it.
std::atomic<bool> claimed{false};
platform::fatal_ending first_ending;
void (*teller)(const platform::fatal_ending&, const std::string&) = nullptr;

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
        teller(first_ending, "\n" + crash_backtrace());
    } catch (...) {
        // Out of memory, say: the process ends by its crash all the same.
    }
    platform::end_by_fatal(first_ending);
}

}  // namespace

bool watch_crash_frames(void (*tell)(const platform::fatal_ending& ending,
                                     const std::string& frames)) {
    if (!backtrace_wanted()) {
        return false;
    }
    teller = tell;
    platform::prepare_crash_frames(true);
    platform::watch_fatal_endings(record, report);
    return true;
}

}  // namespace vesk_test::runner
