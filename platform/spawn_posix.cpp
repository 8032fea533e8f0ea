#include "platform/spawn_posix.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace vesk_test::platform {

namespace {

// The registry of running children, process-wide by design: what stopping
// from outside needs. Slots hold process-group ids (0 = free); reading and
// signalling them is async-signal-safe, so the abort guard may do it too.
constexpr std::size_t registry_slots = 4096;
std::array<std::atomic<pid_t>, registry_slots> registry{};
std::atomic<bool> stopping{false};

error stopping_error() {
    return error{error_kind::interrupted, std::nullopt,
                 "the run is being stopped; no child process is started", std::nullopt};
}

// Everything the child needs between vfork and exec, prepared beforehand:
// the child may only read memory and make async-signal-safe calls.
struct child_setup {
    std::vector<std::string> candidates;
    std::vector<char*> argv;
    std::vector<char*> envp;
    const char* working_dir = nullptr;
    std::vector<int> signals_to_reset;
    int streams[3] = {-1, -1, -1};
    int report_fd = -1;
    pid_t parent = 0;
};

std::vector<char*> c_strings(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (std::string& text : texts) {
        out.push_back(text.data());
    }
    out.push_back(nullptr);
    return out;
}

// Where exec looks for the program: the name itself when it has a slash,
// else each PATH entry in turn (an empty entry is the working directory).
std::vector<std::string> exec_candidates(const std::string& program) {
    if (program.find('/') != std::string::npos) {
        return {program};
    }
    const char* path = std::getenv("PATH");
    const std::string search = path != nullptr ? path : "/bin:/usr/bin";
    std::vector<std::string> out;
    std::size_t begin = 0;
    for (;;) {
        const std::size_t colon = search.find(':', begin);
        const std::string dir = search.substr(begin, colon - begin);
        out.push_back((dir.empty() ? std::string(".") : dir) + "/" + program);
        if (colon == std::string::npos) {
            return out;
        }
        begin = colon + 1;
    }
}

// Every signal that is not at its default in this process: the child resets
// them before it unblocks signals, so none of our handlers ever runs in it
// and nothing we ignore stays ignored for it.
std::vector<int> signals_not_at_default() {
    std::vector<int> out;
    for (int sig = 1; sig < NSIG; ++sig) {
        struct sigaction current {};
        if (sig != SIGKILL && sig != SIGSTOP && ::sigaction(sig, nullptr, &current) == 0 &&
            current.sa_handler != SIG_DFL) {
            out.push_back(sig);
        }
    }
    return out;
}

[[noreturn]] void child_failed(const child_setup& setup, int code) {
    (void)!::write(setup.report_fd, &code, sizeof code);
    ::_exit(127);
}

// Runs in the child between vfork and exec: async-signal-safe calls only.
[[noreturn]] void become_child(const child_setup& setup) {
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != setup.parent) {
        // The runner is already gone: the death signal came too late to be set.
        ::_exit(127);
    }
    // Move the three ends above the standard numbers first, so that placing
    // one never overwrites another that still has to be placed.
    int moved[3];
    for (int i = 0; i < 3; ++i) {
        moved[i] = ::fcntl(setup.streams[i], F_DUPFD_CLOEXEC, 3);
        if (moved[i] < 0) {
            child_failed(setup, errno);
        }
    }
    for (int i = 0; i < 3; ++i) {
        if (::dup2(moved[i], i) < 0) {
            child_failed(setup, errno);
        }
    }
    if (setup.working_dir != nullptr && ::chdir(setup.working_dir) != 0) {
        child_failed(setup, errno);
    }
    struct sigaction by_default {};
    by_default.sa_handler = SIG_DFL;
    for (const int sig : setup.signals_to_reset) {
        ::sigaction(sig, &by_default, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    int failure = ENOENT;
    bool denied = false;
    for (const std::string& candidate : setup.candidates) {
        ::execve(candidate.c_str(), setup.argv.data(), setup.envp.data());
        failure = errno;
        if (failure == EACCES) {
            denied = true;
        } else if (failure != ENOENT && failure != ENOTDIR) {
            break;
        }
    }
    child_failed(setup, denied && (failure == ENOENT || failure == ENOTDIR) ? EACCES : failure);
}

int claim_slot(pid_t pid) {
    for (std::size_t i = 0; i < registry.size(); ++i) {
        pid_t free = 0;
        if (registry[i].compare_exchange_strong(free, pid)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

}  // namespace

result<pid_t> spawn_child(const command& cmd, int in, int out, int err) {
    if (stopping.load()) {
        return stopping_error();
    }
    std::vector<std::string> argv_texts{cmd.program};
    argv_texts.insert(argv_texts.end(), cmd.args.begin(), cmd.args.end());
    std::vector<std::string> env_texts = child_environment(cmd.env_changes);
    child_setup setup;
    setup.candidates = exec_candidates(cmd.program);
    setup.argv = c_strings(argv_texts);
    setup.envp = c_strings(env_texts);
    setup.working_dir = cmd.working_dir ? cmd.working_dir->c_str() : nullptr;
    setup.signals_to_reset = signals_not_at_default();
    setup.streams[0] = in;
    setup.streams[1] = out;
    setup.streams[2] = err;
    setup.parent = ::getpid();

    // The child reports a failure before exec through this pipe; exec closes
    // the write end, so an end of file means the program runs.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        return last_os_error();
    }
    setup.report_fd = report[1];

    // No signal handler may run in the child while it shares our memory.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    const pid_t pid = ::vfork();
    if (pid == 0) {
        become_child(setup);
    }
    const int spawn_errno = errno;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    ::close(report[1]);
    if (pid < 0) {
        ::close(report[0]);
        return os_error(spawn_errno);
    }
    // Also here, in case the child has not got that far (a fork-like vfork).
    ::setpgid(pid, pid);
    int child_errno = 0;
    ssize_t got = 0;
    do {
        got = ::read(report[0], &child_errno, sizeof child_errno);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    if (got == static_cast<ssize_t>(sizeof child_errno)) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return with_path(os_error(child_errno), cmd.program);
    }
    return pid;
}

running_child::running_child(pid_t pid) : pid_(pid), slot_(claim_slot(pid)) {
    // A stop that swept the registry before this child was listed has missed
    // it: end it here instead.
    if (stopping.load()) {
        end_tree();
    }
}

running_child::~running_child() {
    leave_registry();
}

void running_child::leave_registry() {
    if (slot_ >= 0) {
        registry[static_cast<std::size_t>(slot_)].store(0);
        slot_ = -1;
    }
}

void running_child::end_tree() const {
    ::kill(-pid_, SIGKILL);
}

result<running_child::ending> running_child::wait(std::optional<std::chrono::milliseconds> limit) {
    ending end;
    if (limit) {
        const auto deadline = std::chrono::steady_clock::now() + *limit;
        const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                end.timed_out = true;
                break;
            }
            if (pidfd >= 0) {
                pollfd ready{pidfd, POLLIN, 0};
                const int rc = ::poll(
                    &ready, 1, static_cast<int>(std::min<std::int64_t>(left.count() + 1, INT_MAX)));
                if (rc > 0) {
                    break;
                }
                continue;
            }
            // Kernels without process descriptors: look every few milliseconds.
            siginfo_t info{};
            if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                info.si_pid != 0) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (pidfd >= 0) {
            ::close(pidfd);
        }
        if (end.timed_out) {
            end_tree();
        }
    }
    // Wait without reaping first: while the child is a zombie its process
    // group id cannot be reused, so a stop that signals the group until the
    // child leaves the registry never reaches a stranger.
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) != 0) {
        if (errno != EINTR) {
            const error failed = last_os_error();
            leave_registry();
            return failed;
        }
    }
    leave_registry();
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0) {
        if (errno != EINTR) {
            return last_os_error();
        }
    }
    end.exit_code = WIFSIGNALED(status) ? static_cast<std::uint32_t>(128 + WTERMSIG(status))
                                        : static_cast<std::uint32_t>(WEXITSTATUS(status));
    return end;
}

void end_all_children() {
    stopping.store(true);
    for (const std::atomic<pid_t>& slot : registry) {
        const pid_t group = slot.load();
        if (group > 0) {
            ::kill(-group, SIGKILL);
        }
    }
}

}  // namespace vesk_test::platform
