// Cases whose forked child comes back into the runner or ends on its own.
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <signal.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <thread>

#include <vesk_test/tables.hpp>
#include <vesk_test/vesk_test.hpp>

namespace {

// The child's wait status once it has ended, or nullopt when it did not end
// within ten seconds (it is killed then).
std::optional<int> wait_status(pid_t child) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int status = 0;
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status;
}

// The child's exit status, or -1 when it did not end by exiting in time.
int status_of(pid_t child) {
    const std::optional<int> status = wait_status(child);
    return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

// The signal that ended the child, or 0 when it did not end by one in time.
int signal_of(pid_t child) {
    const std::optional<int> status = wait_status(child);
    return status && WIFSIGNALED(*status) ? WTERMSIG(*status) : 0;
}

// Writes to an address in the never-mapped first page (not null itself, so
// that the undefined-behaviour checker lets the fault happen).
void fault() {
    volatile int* volatile nowhere = reinterpret_cast<volatile int*>(std::uintptr_t{16});
    *nowhere = 1;
}

// How a forked child ends: by a fault or an abort of its own, or by a stop
// signal that the case sends it while it waits.
struct child_ending {
    const char* label;
    int signal;
    bool sent;
};

const child_ending child_endings[] = {
    {"segv", SIGSEGV, false}, {"abort", SIGABRT, false}, {"sigterm", SIGTERM, true},
    {"sigint", SIGINT, true}, {"sighup", SIGHUP, true},
};

}  // namespace

// A child forked by a case ends by its own signal at once, with the runner's
// crash and stop handling left to the runner: the case sees the signal in
// the child's status and the run goes on. Ignored, so that only the runs
// that ask for it (`--ignored forked_child_ends_by`) fork these.
VESK_TEST_TABLE(forked_child_ends_by, child_endings, row,
                vesk_test::ignored("run by the fork tests")) {
    const pid_t child = ::fork();
    VESK_CHECK(child >= 0);
    if (child == 0) {
        if (row.signal == SIGSEGV) {
            fault();
        } else if (row.signal == SIGABRT) {
            std::abort();
        }
        for (;;) {
            ::pause();
        }
    }
    if (row.sent) {
        VESK_CHECK(::kill(child, row.signal) == 0);
    }
    VESK_CHECK(signal_of(child) == row.signal);
}

VESK_TEST(forks_child_returns) {
    const pid_t child = ::fork();
    VESK_CHECK(child >= 0);
    if (child == 0) {
        return;
    }
    VESK_CHECK(status_of(child) == 0);
}

VESK_TEST(forks_child_fails) {
    const pid_t child = ::fork();
    VESK_CHECK(child >= 0);
    if (child == 0) {
        vesk_test::fail("the child fails");
    }
    VESK_CHECK(status_of(child) == 101);
}

VESK_TEST(forks_child_calls_exit) {
    const pid_t child = ::fork();
    VESK_CHECK(child >= 0);
    if (child == 0) {
        std::exit(7);
    }
    VESK_CHECK(status_of(child) == 7);
}
