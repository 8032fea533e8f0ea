/*
 * Turns stop signals into ordinary code: they are blocked, and one detached thread takes them with
 * sigwait, so the callback and cleanup never run inside a signal handler. The first signal runs
 * the callback and starts the grace period; a second signal, or the end of that period, triggers
 * the cleanup and ends the process. Threads inherit the mask, so setup must come before other
 * threads start.
 */
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <system_error>
#include <thread>

#include "platform/process.hpp"
#include "platform/stop_request.hpp"
#include "platform/temp_dir.hpp"

namespace vesk_test::platform {

namespace {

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

void watch(const sigset_t& watched, const std::function<void(const stop_request&)>& on_first,
           std::chrono::milliseconds grace) {
    int first = 0;
    while (sigwait(&watched, &first) != 0) {
    }
    stop_request request = request_for(first);
    on_first(request);
    // tv_nsec must stay below one second, so 2500 ms becomes 2 s and 500000000 ns.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(grace);
    timespec wait{static_cast<std::time_t>(seconds.count()),
                  static_cast<long>(std::chrono::nanoseconds(grace - seconds).count())};
    siginfo_t info{};
    int second = -1;
    do {
        second = sigtimedwait(&watched, &info, &wait);
    } while (second < 0 && errno == EINTR);
    // On timeout the first signal still decides how the process ends.
    if (second > 0) {
        request = request_for(second);
    }
    // This also makes later spawns fail, so no new child starts during cleanup.
    end_all_children();
    remove_live_temp_dirs();
    end_by_stop_request(request);
}

}  // namespace

void watch_stop_requests(std::function<void(const stop_request&)> on_first,
                         std::chrono::milliseconds grace) {
    sigset_t watched;
    sigemptyset(&watched);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction current {};
        // Ignored at start (a background job, nohup): it stays ignored.
        if (sigaction(sig, nullptr, &current) == 0 && current.sa_handler != SIG_IGN) {
            sigaddset(&watched, sig);
        }
    }
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &watched, &previous);
    try {
        std::thread([watched, on_first = std::move(on_first), grace] {
            watch(watched, on_first, grace);
        }).detach();
    } catch (const std::system_error&) {
        // No watcher: the signals keep their default effect.
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    }
}

void end_by_stop_request(const stop_request& request) {
    signal(request.code, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, request.code);
    // The calling thread may have the signal blocked, and raise would then only leave it pending.
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(request.code);
    // Reached only if the signal did not end the process; SIGINT gives 130.
    _exit(128 + request.code);
}

}  // namespace vesk_test::platform
