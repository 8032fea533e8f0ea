#include "platform/process/death_child.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/system/ending_names.hpp"
#include "platform/system/error.hpp"
#include "platform/system/process_end.hpp"

namespace vesk_test::platform {

result<child_ending> run_in_child(void (*call)(void*), void* work, std::string_view) {
    int err_pipe[2];
    if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
        return last_os_error();
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        const error failed = last_os_error();
        ::close(err_pipe[0]);
        ::close(err_pipe[1]);
        return failed;
    }
    if (pid == 0) {
        (void)::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The runner's handlers are not the child's: it ends as the statement ends it.
        for (const int sig : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGINT, SIGTERM, SIGHUP}) {
            ::signal(sig, SIG_DFL);
        }
        sigset_t none;
        ::sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::dup2(err_pipe[1], STDERR_FILENO);
        const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null_fd >= 0) {
            ::dup2(null_fd, STDOUT_FILENO);
        }
        call(work);
        end_at_once(0);
    }
    ::close(err_pipe[1]);
    child_ending ending;
    char chunk[4096];
    for (;;) {
        const ssize_t got = ::read(err_pipe[0], chunk, sizeof chunk);
        if (got > 0) {
            ending.err.append(chunk, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            break;
        }
    }
    ::close(err_pipe[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return last_os_error();
        }
    }
    if (WIFSIGNALED(status)) {
        ending.exited = false;
        ending.ending_code = static_cast<std::uint32_t>(WTERMSIG(status));
    } else {
        ending.exit_status = WEXITSTATUS(status);
    }
    return ending;
}

std::string child_ending_text(const child_ending& ending) {
    if (ending.exited) {
        return "exit status " + std::to_string(ending.exit_status);
    }
    return signal_text(static_cast<int>(ending.ending_code));
}

}  // namespace vesk_test::platform
