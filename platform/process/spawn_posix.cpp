#include "platform/process/spawn_posix.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/process/process_tree_posix.hpp"
#include "platform/system/deadline.hpp"

namespace vesk_test::platform {

namespace {

// The registry of running children, process-wide by design: what stopping
// from outside needs. Slots hold process-group ids (0 = free); reading and
// signalling them is async-signal-safe, so the abort guard may do it too.
// A stop that signals a child holds its slot at the negated id meanwhile,
// and the owner waits for that before it reaps: the id cannot be reused
// between the stop's reading it and its signal. An owner about to reap
// marks its slot `retiring`: stops leave it alone from then on, while the
// sweeps of adopted processes still count it as listed and never reap it.
constexpr std::size_t registry_slots = 4096;
std::array<std::atomic<pid_t>, registry_slots> registry{};
std::atomic<bool> stopping{false};
// Above every process id Linux hands out (at most 2^22).
constexpr pid_t retiring = pid_t{1} << 30;

// The id a slot's value names, whatever its state; 0 for a free slot.
pid_t listed_id(pid_t value) {
    return (value < 0 ? -value : value) & ~retiring;
}

// Whether this process adopts orphans, and the adopted processes that had
// already ended at the last sweep (reaped at the next one). Plain data,
// never destroyed: the stop watcher sweeps while exit runs.
std::atomic<bool> adopting{false};
std::mutex sweep_lock;
constexpr std::size_t max_ended = 256;
pid_t ended_at_last_sweep[max_ended];
std::size_t ended_count = 0;

// How long a child that was killed may take to end before its waiter gives
// up on it: SIGKILL cannot be caught, so only a process stuck in the kernel
// takes longer, and no limit may turn into a hang because of one.
constexpr std::chrono::seconds killed_child_patience{5};

// The children this process already had when it began to adopt orphans:
// the program's own, never ended by the sweep of adopted processes. Never
// destroyed, and no exit handler is registered for it: the exit path's
// sweep reads it after every handler registered later has run.
std::vector<pid_t>& children_before_adoption() {
    static std::vector<pid_t>* const pids = new std::vector<pid_t>();
    return *pids;
}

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

// Ends a listed child with everything it started: the processes below it
// through parent links (a session or group of their own included), its
// process group (what it started that has lost its parent since), and the
// child itself by its id, should it have left its group. A listed child is
// not reaped yet, so neither id can belong to a stranger.
void end_child_tree(pid_t pid) {
    end_process_tree(pid);
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
}

// Waits without reaping for the child to end, up to `deadline` when one is
// given; true when it has ended.
result<bool> await_exit(pid_t pid, std::optional<std::chrono::steady_clock::time_point> deadline) {
    if (!deadline) {
        siginfo_t info{};
        while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0) {
            if (errno != EINTR) {
                return last_os_error();
            }
        }
        return true;
    }
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    bool exited = false;
    for (;;) {
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid != 0) {
            exited = true;
            break;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            *deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            break;
        }
        if (pidfd >= 0) {
            pollfd ready{pidfd, POLLIN, 0};
            (void)::poll(&ready, 1,
                         static_cast<int>(std::min<std::int64_t>(left.count() + 1, INT_MAX)));
        } else {
            // Kernels without process descriptors: look every few milliseconds.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    if (pidfd >= 0) {
        ::close(pidfd);
    }
    return exited;
}

// The children of this process in one process group, up to a fixed number.
struct group_children {
    pid_t group = 0;
    pid_t leader = 0;
    pid_t found[64] = {};
    std::size_t count = 0;
};

void add_if_in_group(pid_t pid, void* context) {
    group_children& members = *static_cast<group_children*>(context);
    if (pid != members.leader && members.count < std::size(members.found) &&
        process_group_of(pid) == members.group) {
        members.found[members.count++] = pid;
    }
}

// Reaps what a child left in its process group once the group has been
// killed: those processes were re-parented here when the child ended, and
// would stay zombies of ours. The child (the group's leader) is not reaped
// yet when this runs, so the group id cannot be someone else's, and only
// processes of that group are touched: never one the program started itself.
// Called on the thread that started the child. Orphans re-parented to this
// process go to its first live thread, the main one (older kernels gave
// them to the thread that started their ancestor instead), so only
// those two threads' children are read: not those of every thread, which
// for a few parallel cases is most of the cost of ending a child.
void reap_group_members(pid_t leader) {
    group_children members;
    members.group = leader;
    members.leader = leader;
    const pid_t main_thread = ::getpid();
    const pid_t this_thread = ::gettid();
    for_each_child_of_thread(main_thread, add_if_in_group, &members);
    if (this_thread != main_thread) {
        for_each_child_of_thread(this_thread, add_if_in_group, &members);
    }
    const auto deadline = saturated_deadline_after(killed_child_patience);
    for (std::size_t i = 0; i < members.count; ++i) {
        (void)await_exit(members.found[i], deadline);
        siginfo_t info{};
        (void)::waitid(P_PID, static_cast<id_t>(members.found[i]), &info, WEXITED | WNOHANG);
    }
}

std::vector<pid_t> adopted_children();

// Whether the child has ended, without reaping it.
bool has_ended(pid_t pid) {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid != 0;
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

void running_child::move_slot(pid_t to) {
    std::atomic<pid_t>& slot = registry[static_cast<std::size_t>(slot_)];
    pid_t seen = slot.load();
    for (;;) {
        if (seen == -pid_) {
            // A stop is signalling the child: not before it is done.
            std::this_thread::yield();
            seen = slot.load();
        } else if (slot.compare_exchange_weak(seen, to)) {
            return;
        }
    }
}

void running_child::leave_registry() {
    if (slot_ >= 0) {
        move_slot(0);
        slot_ = -1;
    }
}

bool running_child::has_exited() const {
    return has_ended(pid_);
}

bool running_child::tree_gone() const {
    // Only a subreaper sees where what the child started went.
    if (!adopting.load() || !has_ended(pid_)) {
        return false;
    }
    group_children members;
    members.group = pid_;
    members.leader = pid_;
    for_each_own_child(add_if_in_group, &members);
    return members.count == 0 && adopted_children().empty();
}

void running_child::end_tree() {
    ended_ = true;
    end_child_tree(pid_);
}

result<running_child::ending> running_child::wait(std::optional<std::chrono::milliseconds> limit) {
    ending end;
    if (limit && !ended_) {
        // A limit beyond what the clock can hold is never reached.
        if (const auto deadline = deadline_after(*limit)) {
            const result<bool> exited = await_exit(pid_, deadline);
            if (!exited) {
                leave_registry();
                return exited.err();
            }
            if (!exited.value()) {
                end.timed_out = true;
                end_tree();
            }
        }
    }
    // Wait without reaping first: while the child is a zombie its process
    // group id cannot be reused, so a stop that signals the group until the
    // child leaves the registry never reaches a stranger. Once the child
    // was killed, the wait is bounded.
    std::optional<std::chrono::steady_clock::time_point> bound;
    if (ended_) {
        bound = saturated_deadline_after(killed_child_patience);
    }
    const result<bool> exited = await_exit(pid_, bound);
    if (!exited) {
        const error failed = exited.err();
        leave_registry();
        return failed;
    }
    if (!exited.value()) {
        // Stuck in the kernel even after SIGKILL: given up on unreaped, so
        // that its id stays ours; the sweep of adopted processes at the end
        // of the run reaps it if it ever ends.
        leave_registry();
        end.timed_out = true;
        end.exit_code = 128 + SIGKILL;
        return end;
    }
    // What it left running in its process group ends with it.
    ::kill(-pid_, SIGKILL);
    reap_group_members(pid_);
    // Listed until reaped, so that no sweep of adopted processes takes it,
    // but out of every stop's reach before its id is given back.
    if (slot_ >= 0) {
        move_slot(pid_ | retiring);
    }
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0) {
        if (errno != EINTR) {
            const error failed = last_os_error();
            leave_registry();
            return failed;
        }
    }
    leave_registry();
    end.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    end.exit_code = end.signal != 0 ? static_cast<std::uint32_t>(128 + end.signal)
                                    : static_cast<std::uint32_t>(WEXITSTATUS(status));
    return end;
}

void adopt_orphans() {
    // The program's own children so far are left alone by the sweep.
    for_each_own_child([](pid_t pid, void*) { children_before_adoption().push_back(pid); },
                       nullptr);
    adopting.store(::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0);
}

namespace {

bool is_listed(pid_t pid) {
    for (const std::atomic<pid_t>& slot : registry) {
        if (listed_id(slot.load()) == pid) {
            return true;
        }
    }
    return false;
}

// This process's children that it adopted: not the program's own from before
// adoption, not run by run_to_completion, and outside this process's own
// process group (where the program's own popen, system and fork children
// are).
std::vector<pid_t> adopted_children() {
    std::vector<pid_t> children;
    for_each_own_child(
        [](pid_t pid, void* into) { static_cast<std::vector<pid_t>*>(into)->push_back(pid); },
        &children);
    const pid_t own_group = ::getpgrp();
    const auto& before = children_before_adoption();
    std::vector<pid_t> adopted;
    for (const pid_t pid : children) {
        const pid_t group = process_group_of(pid);
        if (std::find(before.begin(), before.end(), pid) == before.end() && !is_listed(pid) &&
            group >= 0 && group != own_group) {
            adopted.push_back(pid);
        }
    }
    return adopted;
}

}  // namespace

void reap_ended_orphans() {
    if (!adopting.load()) {
        return;
    }
    // Cheap look first: is any child of ours a zombie at all?
    siginfo_t any{};
    if (::waitid(P_ALL, 0, &any, WEXITED | WNOHANG | WNOWAIT) != 0 || any.si_pid == 0) {
        return;
    }
    const std::lock_guard lock(sweep_lock);
    pid_t ended_now[max_ended];
    std::size_t now_count = 0;
    for (const pid_t pid : adopted_children()) {
        if (!has_ended(pid)) {
            continue;
        }
        // Reaped only once seen ended at two sweeps in a row: whoever waits
        // for a child of their own takes it at once.
        if (std::find(ended_at_last_sweep, ended_at_last_sweep + ended_count, pid) !=
            ended_at_last_sweep + ended_count) {
            siginfo_t info{};
            (void)::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG);
        } else if (now_count < max_ended) {
            ended_now[now_count++] = pid;
        }
    }
    std::copy(ended_now, ended_now + now_count, ended_at_last_sweep);
    ended_count = now_count;
}

void end_adopted_processes() {
    // Not beside the periodic sweep: a process it reaped could be reused
    // between this sweep's finding and its signal.
    const std::lock_guard lock(sweep_lock);
    std::vector<pid_t> ended;
    for (const pid_t pid : adopted_children()) {
        end_process_tree(pid);
        ended.push_back(pid);
    }
    const auto deadline = saturated_deadline_after(killed_child_patience);
    for (const pid_t pid : ended) {
        // Our child and not reaped: the id is still this process's.
        (void)await_exit(pid, deadline);
        siginfo_t info{};
        (void)::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG);
    }
}

void end_all_children() {
    stopping.store(true);
    for (std::atomic<pid_t>& slot : registry) {
        pid_t pid = slot.load();
        // Held while it is signalled, so that its owner cannot reap it
        // meanwhile; a retiring child is being reaped and left alone.
        if (pid > 0 && (pid & retiring) == 0 && slot.compare_exchange_strong(pid, -pid)) {
            end_child_tree(pid);
            slot.store(pid);
        }
    }
}

void wait_for_ended_children(std::chrono::milliseconds) {}

}  // namespace vesk_test::platform
