// The process's one watcher thread. A signal handler (or, on Windows, the
// filter of an unhandled exception) may do almost nothing; it wakes this
// thread, which does the work a stop request or a crash needs. Its duties
// share it: one thread start per run, however many duties there are.
#pragma once

#include <chrono>

namespace vesk_test::platform {

// Who a wake is for.
enum class watch_channel : unsigned char { stop, crash };

// What the watcher does for one channel. Each function runs on the watcher
// thread only, one at a time.
struct watch_duty {
    // A wake handed to this channel, with its code.
    void (*woken)(int code) = nullptr;
    // When the duty wants `due_now` called next; time_point::max() (or no
    // function): never. Read again after every wake and every call.
    std::chrono::steady_clock::time_point (*next_due)() = nullptr;
    void (*due_now)() = nullptr;
};

// Gives `channel` its duty (once per channel; a later one is ignored) and starts the watcher thread
// if this process has none yet. False when it cannot be started (no pipe, no
// thread): then nothing wakes the duty, and its caller keeps the default
// effect of what it watches.
bool watch(watch_channel channel, const watch_duty& duty);

// Hands `code` (0 to 127) to the duty of `channel`. Async-signal-safe; does
// nothing before that duty was given.
void wake_watcher(watch_channel channel, int code);

// True on the watcher thread: a crash there cannot wait for it.
// Async-signal-safe.
bool on_watcher_thread();

// On the watcher thread, from inside a duty: goes on serving every duty for
// `time`, then returns. A crash report waits for the run's report this way
// while a stop request can still end the process.
void keep_watching_for(std::chrono::milliseconds time);

}  // namespace vesk_test::platform
