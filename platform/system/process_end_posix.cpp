#include <pthread.h>
#include <stdlib.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

#include "platform/system/process_end.hpp"

namespace vesk_test::platform {

namespace {

std::atomic<pid_t> runner_pid{0};
// Set again from inside the hook while another thread may read it.
std::atomic<void (*)(int)> exit_hook{nullptr};
// Set in a child that fork made of the runner: cheaper to read than getpid,
// which every captured write asks through in_forked_child.
std::atomic<bool> forked{false};

extern "C" void note_forked() {
    forked.store(true, std::memory_order_relaxed);
}

extern "C" void run_exit_hook(int status, void*) {
    exit_hook.load()(status);
}

}  // namespace

void remember_runner_process() {
    runner_pid.store(::getpid());
    static const bool registered = ::pthread_atfork(nullptr, nullptr, note_forked) == 0;
    (void)registered;
}

bool in_forked_child() {
    if (!forked.load(std::memory_order_relaxed)) {
        return false;
    }
    const pid_t runner = runner_pid.load();
    return runner != 0 && ::getpid() != runner;
}

bool in_runner_process() {
    const pid_t runner = runner_pid.load();
    return runner == 0 || ::getpid() == runner;
}

void end_at_once(int status) {
    // Not _exit: a sanitizer runtime intercepts that name to run its leak
    // check, which in a forked child or beside running threads reports
    // nonsense or hangs.
    std::_Exit(status);
}

void call_on_exit(void (*hook)(int status)) {
    exit_hook.store(hook);
    // on_exit, unlike atexit, hands the handler the status.
    (void)::on_exit(run_exit_hook, nullptr);
}

}  // namespace vesk_test::platform
