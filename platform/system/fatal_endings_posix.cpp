#include <signal.h>
#include <unistd.h>

#include <utility>

#include "platform/system/backtrace.hpp"
#include "platform/system/fatal_endings.hpp"
#include "platform/system/process_end.hpp"
#include "platform/system/watcher.hpp"

namespace vesk_test::platform {

namespace {

constexpr int caught[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Process-wide, what the crash path needs: the recorder.
bool (*recorder)(const fatal_ending&) = nullptr;

extern "C" void on_fatal_signal(int signal_number, siginfo_t*, void* context) {
    const fatal_ending ending{static_cast<std::uint32_t>(signal_number), false};
    // A process that a case made (fork, popen, a library) shares the pipe
    // but not the runner's record: it ends by the signal's default effect.
    // So does a crash of the watcher itself, which no thread could report.
    if (!in_runner_process() || on_watcher_thread()) {
        end_by_fatal(ending);
    }
    record_crash_frames(context);
    if (recorder == nullptr || !recorder(ending)) {
        end_by_fatal(ending);
    }
    wake_watcher_for_crash();
    // Returning would run the faulting instruction again; the watcher ends
    // the process.
    for (;;) {
        ::pause();
    }
}

}  // namespace

bool is_abort(const fatal_ending& ending) {
    return !ending.is_exception && ending.code == SIGABRT;
}

void watch_fatal_endings(bool (*record)(const fatal_ending&), std::function<void()> report) {
    if (!give_watcher_crash_report(std::move(report))) {
        return;
    }
    recorder = record;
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
