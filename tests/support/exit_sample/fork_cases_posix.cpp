// Cases whose forked child comes back into the runner or ends on its own.
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include <vesk_test/vesk_test.hpp>

namespace {

// The child's exit status, or -1 when it did not end by exiting within ten
// seconds (it is killed then).
int status_of(pid_t child) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int status = 0;
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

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
