#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <system_error>
#include <thread>

#include "platform/files/temp_dir.hpp"
#include "platform/process/process.hpp"
#include "platform/system/process_end.hpp"
#include "platform/system/stop_request.hpp"

namespace vesk_test::platform {

namespace {

// The write end of the pipe through which the handler hands each watched
// signal to the watcher: process-wide by design, what stopping needs.
int wake_write_fd = -1;

// Runs on whichever thread the signal reaches, the program's own threads
// included: it only writes the signal's number to the pipe. In a process
// that a case made (fork, popen, a library), which shares the pipe, the
// signal takes its default effect instead: it stops that process, not the
// run. Blocked while the handler runs, it is delivered as the handler
// returns.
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
    const auto byte = static_cast<unsigned char>(signal_number);
    (void)!::write(wake_write_fd, &byte, 1);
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

// The next signal number from the pipe, or 0 when `timeout_ms` (-1: none)
// passes first.
int next_signal(int read_fd, int timeout_ms) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeout_ms, 0));
    for (;;) {
        int wait_ms = -1;
        if (timeout_ms >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                return 0;
            }
            wait_ms = static_cast<int>(left.count());
        }
        pollfd ready{read_fd, POLLIN, 0};
        if (::poll(&ready, 1, wait_ms) <= 0) {
            continue;
        }
        unsigned char byte = 0;
        if (::read(read_fd, &byte, 1) == 1) {
            return byte;
        }
    }
}

// How often the watcher reaps what the run adopted and has ended since.
constexpr int reap_period_ms = 250;

void watch(int read_fd, const std::function<void(const stop_request&)>& on_first,
           std::chrono::milliseconds grace) {
    int first = 0;
    while ((first = next_signal(read_fd, reap_period_ms)) == 0) {
        reap_ended_orphans();
    }
    stop_request request = request_for(first);
    on_first(request);
    const auto grace_ms = static_cast<int>(std::min<std::int64_t>(grace.count(), INT_MAX));
    if (const int second = next_signal(read_fd, grace_ms); second != 0) {
        request = request_for(second);
    }
    end_all_children();
    end_adopted_processes();
    remove_live_temp_dirs();
    end_by_stop_request(request);
}

}  // namespace

void watch_stop_requests(std::function<void(const stop_request&)> on_first,
                         std::chrono::milliseconds grace) {
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        // No watcher: the signals keep their default effect.
        return;
    }
    wake_write_fd = wake[1];
    sigset_t watched;
    sigemptyset(&watched);
    struct sigaction handled {};
    handled.sa_handler = on_stop_signal;
    handled.sa_flags = SA_RESTART;
    sigemptyset(&handled.sa_mask);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction current {};
        // Ignored at start (a background job, nohup): it stays ignored.
        if (sigaction(sig, nullptr, &current) == 0 && current.sa_handler != SIG_IGN) {
            sigaddset(&watched, sig);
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
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        if (sigismember(&watched, sig) == 1) {
            sigaction(sig, &handled, nullptr);
        }
    }
    try {
        std::thread([read_fd = wake[0], on_first = std::move(on_first), grace] {
            watch(read_fd, on_first, grace);
        }).detach();
    } catch (const std::system_error&) {
        // No watcher: the signals keep their default effect.
        for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
            if (sigismember(&watched, sig) == 1) {
                signal(sig, SIG_DFL);
            }
        }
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
