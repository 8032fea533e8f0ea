#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "platform/system/backtrace.hpp"
#include "platform/system/fatal_endings.hpp"

namespace vesk_test::platform {

namespace {

constexpr int caught[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Process-wide, what the crash path needs: the recorder and the write end
// of the pipe that wakes the watcher.
bool (*recorder)(const fatal_ending&) = nullptr;
int wake_write_fd = -1;

extern "C" void on_fatal_signal(int signal_number, siginfo_t*, void* context) {
    const fatal_ending ending{static_cast<std::uint32_t>(signal_number), false};
    record_crash_frames(context);
    if (wake_write_fd < 0 || recorder == nullptr || !recorder(ending)) {
        end_by_fatal(ending);
    }
    const unsigned char byte = 1;
    (void)!::write(wake_write_fd, &byte, 1);
    // Returning would run the faulting instruction again; the watcher ends
    // the process.
    for (;;) {
        ::pause();
    }
}

void wait_for_wake(int read_fd) {
    for (;;) {
        pollfd ready{read_fd, POLLIN, 0};
        if (::poll(&ready, 1, -1) > 0) {
            unsigned char byte = 0;
            if (::read(read_fd, &byte, 1) == 1) {
                return;
            }
        }
    }
}

}  // namespace

bool is_abort(const fatal_ending& ending) {
    return !ending.is_exception && ending.code == SIGABRT;
}

void watch_fatal_endings(bool (*record)(const fatal_ending&), std::function<void()> report) {
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    try {
        std::thread([read_fd = wake[0], report = std::move(report)] {
            wait_for_wake(read_fd);
            report();
        }).detach();
    } catch (const std::system_error&) {
        ::close(wake[0]);
        ::close(wake[1]);
        return;
    }
    recorder = record;
    wake_write_fd = wake[1];
    struct sigaction action {};
    action.sa_sigaction = on_fatal_signal;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    for (const int sig : caught) {
        sigaddset(&action.sa_mask, sig);
    }
    for (const int sig : caught) {
        sigaction(sig, &action, nullptr);
    }
}

void end_by_fatal(const fatal_ending& ending) {
    const int sig = static_cast<int>(ending.code);
    signal(sig, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(sig);
    _exit(128 + sig);
}

}  // namespace vesk_test::platform
