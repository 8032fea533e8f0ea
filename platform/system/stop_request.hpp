// Requests from outside to stop the process: SIGINT, SIGTERM and SIGHUP on
// POSIX, the console's Ctrl-C, Ctrl-Break and close events on Windows.
#pragma once

#include <chrono>
#include <functional>

namespace vesk_test::platform {

// One request: the signal number (POSIX) or control event (Windows), and
// its name as messages show it ("SIGINT", "Ctrl-C", ...).
struct stop_request {
    int code = 0;
    const char* name = "";
};

// Starts watching for stop requests on the process's watcher thread
// (watcher.hpp); no work is done in a signal handler. Until the first
// request, that thread also reaps adopted processes that have ended
// (reap_ended_orphans), a few times a second. The first request goes to
// `on_first`, on that thread, which only hands it on. A second request, or `grace` passing after
// the first without the process having ended, ends every child (end_all_children), removes the live
// temporary directories and ends the process by that request at once. POSIX: a signal ignored when
// this is called stays ignored and unwatched; the watched ones get a handler that only hands them
// to the watcher, so a stop works whichever thread the signal reaches (threads the program started
// before included); no thread blocks them, so that what a case starts by itself inherits no blocked
// signal.
void watch_stop_requests(std::function<void(const stop_request&)> on_first,
                         std::chrono::milliseconds grace);

// Ends the process the way the request ends it by default: death by the
// signal on POSIX (a shell shows 128 + its number), exit code
// STATUS_CONTROL_C_EXIT on Windows. Flush what must be written first.
[[noreturn]] void end_by_stop_request(const stop_request& request);

}  // namespace vesk_test::platform
