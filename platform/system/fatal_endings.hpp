// Endings that kill the whole process — a fatal signal on POSIX, an abort or
// an unhandled structured exception on Windows — caught on the dying thread
// so that a thread that did not die can report them before the process ends
// by the same ending.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace vesk_test::platform {

// One such ending: a signal number (SIGABRT included on Windows, where the C
// runtime raises it for abort), or a Windows exception code.
struct fatal_ending {
    std::uint32_t code = 0;
    bool is_exception = false;
};

// "signal 11 (SIGSEGV)" or "exception 0xC0000005 (EXCEPTION_ACCESS_VIOLATION)".
std::string fatal_ending_text(const fatal_ending& ending);

// The ending's symbolic name ("SIGSEGV", "EXCEPTION_ACCESS_VIOLATION"), or
// its text when it has none.
std::string fatal_ending_name(const fatal_ending& ending);

// True for the ending of abort (and so of std::terminate).
bool is_abort(const fatal_ending& ending);

// Catches SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT (POSIX), or SIGABRT
// and unhandled structured exceptions (Windows), on any thread. The dying
// thread calls `record` (async-signal-safe work only) and then waits for
// good; `report` then runs on the process's watcher thread (watcher.hpp),
// which is expected to end the process (end_by_fatal), waiting if need be
// with keep_watching_for, so that a stop request is served meanwhile. A
// crash of the watcher thread itself ends the process at once. When `record` answers false
// (a second crash, or one that must not wait), the process ends at once by
// that ending. Without a watcher the endings keep their default effect.
void watch_fatal_endings(bool (*record)(const fatal_ending&), std::function<void()> report);

// For the platform files: gives the process's watcher (watcher.hpp) the
// duty of running `report` once, when woken after a crash was recorded;
// false when there is no watcher. And the wake, from the dying thread once
// its crash was recorded (async-signal-safe): a wake with no record behind
// it (a byte from a process that shares the watcher's pipe) is ignored.
bool give_watcher_crash_report(std::function<void()> report);
void wake_watcher_for_crash();

// Ends the process the way the ending ends it by default: death by the
// signal on POSIX (core dump and wait status as without the watch); on
// Windows exit code 3 for an abort, the exception code otherwise.
// Async-signal-safe.
[[noreturn]] void end_by_fatal(const fatal_ending& ending);

}  // namespace vesk_test::platform
