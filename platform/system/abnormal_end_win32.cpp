/*
 * Keeps one process-wide handler behind the C runtime's SIGABRT, and ends the process by exit code
 * without raising the signal.
 */
#include <csignal>
#include <cstdlib>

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
    abort_handler = handler;
    std::signal(SIGABRT, on_abort_signal);
}

void remove_abort_handler() {
    std::signal(SIGABRT, SIG_DFL);
    abort_handler = nullptr;
}

// Runs no atexit handlers or static destructors.
void end_abnormally() { std::_Exit(3); }

}  // namespace vesk_test::platform
