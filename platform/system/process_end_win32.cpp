/*
 * Without fork, the questions about the process have constant answers; the exit hook is run
 * through atexit with status 0.
 */
#include <atomic>
#include <cstdlib>

#include "platform/system/process_end.hpp"

namespace vesk_test::platform {

namespace {

std::atomic<void (*)(int)> exit_hook{nullptr};

extern "C" void run_exit_hook() {
    exit_hook.load()(0);
}

}  // namespace

void remember_runner_process() {}

bool in_forked_child() {
    return false;
}

bool in_runner_process() {
    return true;
}

void end_at_once(int status) {
    std::_Exit(status);
}

void call_on_exit(void (*hook)(int status)) {
    // Stored before registering, so run_exit_hook doesn't find the initial null.
    exit_hook.store(hook);
    (void)std::atexit(run_exit_hook);
}

}  // namespace vesk_test::platform
