/*
 * Routes SIGABRT to one process-wide handler pointer, and ends the process by raising SIGABRT with
 * its default action back in place.
 */
#include <signal.h>
#include <unistd.h>

#include "platform/system/abnormal_end.hpp"

namespace vesk_test::platform {

namespace {

void (*abort_handler)() = nullptr;

extern "C" void on_abort_signal(int) {
    if (abort_handler != nullptr) {
        abort_handler();
    }
}

}  // namespace

void install_abort_handler(void (*handler)()) {
    // Set before the signal action, so that an abort arriving in between finds the pointer ready.
    abort_handler = handler;
    struct sigaction action {};
    action.sa_handler = on_abort_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGABRT, &action, nullptr);
}

void remove_abort_handler() {
    signal(SIGABRT, SIG_DFL);
    abort_handler = nullptr;
}

void end_abnormally() {
    signal(SIGABRT, SIG_DFL);
    sigset_t abort_only;
    sigemptyset(&abort_only);
    sigaddset(&abort_only, SIGABRT);
    // A blocked SIGABRT would only stay pending, and it is blocked while its own handler runs.
    pthread_sigmask(SIG_UNBLOCK, &abort_only, nullptr);
    raise(SIGABRT);
    _exit(134);
}

}  // namespace vesk_test::platform
