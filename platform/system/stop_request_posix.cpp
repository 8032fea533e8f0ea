#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>

#include "platform/files/temp_dir.hpp"
#include "platform/process/process.hpp"
#include "platform/system/deadline.hpp"
#include "platform/system/process_end.hpp"
#include "platform/system/stop_request.hpp"
#include "platform/system/watcher.hpp"

namespace vesk_test::platform {

namespace {

// Runs on whichever thread the signal reaches, the program's own threads
// included: it only hands the signal's number to the watcher. In a process
// that a case made (fork, popen, a library), which shares the watcher's
// pipe, the signal takes its default effect instead: it stops that process,
// not the run. Blocked while the handler runs, it is delivered as the
// handler returns.
extern "C" void on_stop_signal(int signal_number) {
    const int saved = errno;
    if (!in_runner_process()) {
        struct sigaction by_default {};
        by_default.sa_handler = SIG_DFL;
        sigemptyset(&by_default.sa_mask);
        sigaction(signal_number, &by_default, nullptr);
        raise(signal_number);
        errno = saved;
        return;
    }
    wake_watcher(watch_channel::stop, signal_number);
    errno = saved;
}

stop_request request_for(int signal_number) {
    switch (signal_number) {
        case SIGINT:
            return {SIGINT, "SIGINT"};
        case SIGTERM:
            return {SIGTERM, "SIGTERM"};
        case SIGHUP:
            return {SIGHUP, "SIGHUP"};
        default:
            break;
    }
    return {signal_number, "a signal"};
}

using clock = std::chrono::steady_clock;

// How often the watcher reaps what the run adopted and has ended since.
constexpr std::chrono::milliseconds reap_period{250};

// The stop duty's state, on the watcher thread only (set once before).
std::function<void(const stop_request&)> first_request_handler;
std::chrono::milliseconds stop_grace{0};
bool stopping = false;
stop_request first_request;
// Until the first request: the next sweep for ended orphans. After it: the
// end of the grace.
clock::time_point due = clock::time_point::max();

// Ends every child and the process by `request`, at once.
[[noreturn]] void finish(const stop_request& request) {
    end_all_children();
    end_adopted_processes();
    remove_live_temp_dirs();
    end_by_stop_request(request);
}

void on_request(int code) {
    const stop_request request = request_for(code);
    if (stopping) {
        finish(request);
    }
    stopping = true;
    first_request = request;
    due = saturated_deadline_after(stop_grace);
    first_request_handler(request);
}

clock::time_point next_due() {
    return due;
}

void on_due() {
    if (stopping) {
        finish(first_request);
    }
    reap_ended_orphans();
    due = clock::now() + reap_period;
}

}  // namespace

void watch_stop_requests(std::function<void(const stop_request&)> on_first,
                         std::chrono::milliseconds grace) {
    first_request_handler = std::move(on_first);
    stop_grace = grace;
    due = clock::now() + reap_period;
    if (!watch(watch_channel::stop, watch_duty{on_request, next_due, on_due})) {
        // No watcher: the signals keep their default effect.
        return;
    }
    struct sigaction handled {};
    handled.sa_handler = on_stop_signal;
    handled.sa_flags = SA_RESTART;
    sigemptyset(&handled.sa_mask);
    int watched[3];
    std::size_t watched_count = 0;
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction current {};
        // Ignored at start (a background job, nohup): it stays ignored.
        if (sigaction(sig, nullptr, &current) == 0 && current.sa_handler != SIG_IGN) {
            watched[watched_count++] = sig;
            sigaddset(&handled.sa_mask, sig);
        }
    }
    // A handler rather than a thread that waits for blocked signals: a
    // thread that the program started before (where they are not blocked)
    // may take the signal, and the stop must reach the watcher all the same.
    // Nothing is blocked either, on any thread: a blocked mask is inherited
    // by every process a case starts by itself (popen, system, its own
    // fork and exec), which then could not be stopped; whichever thread
    // takes the signal only writes a byte, and SA_RESTART resumes its call.
    for (std::size_t i = 0; i < watched_count; ++i) {
        sigaction(watched[i], &handled, nullptr);
    }
}

void end_by_stop_request(const stop_request& request) {
    signal(request.code, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, request.code);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(request.code);
    _exit(128 + request.code);
}

}  // namespace vesk_test::platform
