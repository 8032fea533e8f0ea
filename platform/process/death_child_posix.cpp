#include "platform/process/death_child.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>

#include "platform/files/fs.hpp"
#include "platform/process/spawn_posix.hpp"
#include "platform/system/ending_names.hpp"
#include "platform/system/error.hpp"
#include "platform/system/fd_posix.hpp"
#include "platform/system/process_end.hpp"

namespace vesk_test::platform {

namespace {

// The variable that marks a process started to run a death check's
// statement: the id of the process that started it. Its standard input is
// the request, its standard output the channel of its records, its standard
// error the statement's.
constexpr char marker_name[] = "VESK_TEST_DEATH_STATEMENT";

// The records a statement's process writes on its channel: the check was
// reached (followed by its name and a line break); the statement returned
// (a byte). The channel is a pipe that the statement's process holds
// close-on-exec, so that what the statement starts never holds it, and that
// no exit status can stand for.
constexpr char reached_record = 'c';
constexpr char returned_record = 'r';

// How often a wait for the child looks whether it has ended, where the
// kernel has no process descriptors.
constexpr std::chrono::milliseconds exit_check_interval{10};

// The pipes a statement's child is given: its standard error and its records.
struct child_pipes {
    pipe_ends err;
    pipe_ends records;
};

result<child_pipes> make_child_pipes() {
    auto err = make_pipe();
    if (!err) {
        return err.err();
    }
    auto records = make_pipe();
    if (!records) {
        return records.err();
    }
    return child_pipes{std::move(err).value(), std::move(records).value()};
}

// Whether the calling thread is the only thread of this process.
bool only_thread() {
    const result<std::string> status = read_file("/proc/self/status");
    if (!status) {
        return false;
    }
    const std::string_view text = status.value();
    const std::size_t at = text.find("\nThreads:");
    const std::size_t count = at == std::string_view::npos ? std::string_view::npos
                                                           : text.find_first_not_of(" \t", at + 9);
    return count != std::string_view::npos && text.substr(count, 2) == "1\n";
}

// The child's standard error and records, read until both pipes end or the
// child has been gone for the grace; then the child is reaped, and what it
// left in its process group is ended.
result<child_ending> settle(pid_t pid, running_child& child, fd_owner err, fd_owner records,
                            std::string& record_bytes) {
    child_ending ending;
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    const fd_owner exit_watch(pidfd);
    std::optional<std::chrono::steady_clock::time_point> grace_end;
    for (const int fd : {err.get(), records.get()}) {
        (void)::fcntl(fd, F_SETFL, O_NONBLOCK);
    }
    for (;;) {
        if (!grace_end && child.has_exited()) {
            grace_end = std::chrono::steady_clock::now() + statement_stderr_grace;
        }
        pollfd watched[3];
        fd_owner* owners[2] = {&err, &records};
        std::string* intos[2] = {&ending.err, &record_bytes};
        nfds_t count = 0;
        for (fd_owner* owner : owners) {
            watched[count++] = pollfd{owner->get(), POLLIN, 0};
        }
        if (err.get() < 0 && records.get() < 0) {
            break;
        }
        int timeout = -1;
        if (grace_end) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                *grace_end - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                break;
            }
            timeout = static_cast<int>(left.count());
        } else if (exit_watch.get() >= 0) {
            watched[count++] = pollfd{exit_watch.get(), POLLIN, 0};
        } else {
            timeout = static_cast<int>(exit_check_interval.count());
        }
        if (::poll(watched, count, timeout) < 0 && errno != EINTR) {
            return last_os_error();
        }
        char chunk[4096];
        for (std::size_t i = 0; i < 2; ++i) {
            if (owners[i]->get() < 0 || watched[i].revents == 0) {
                continue;
            }
            for (;;) {
                const ssize_t got = ::read(owners[i]->get(), chunk, sizeof chunk);
                if (got > 0) {
                    intos[i]->append(chunk, static_cast<std::size_t>(got));
                    continue;
                }
                if (got < 0 && errno == EINTR) {
                    continue;
                }
                if (got == 0 || errno != EAGAIN) {
                    owners[i]->reset();
                }
                break;
            }
        }
    }
    // Records come before the child ends: what it wrote is in the pipe.
    char chunk[64];
    ssize_t got = 0;
    while (records.get() >= 0 && (got = ::read(records.get(), chunk, sizeof chunk)) > 0) {
        record_bytes.append(chunk, static_cast<std::size_t>(got));
    }
    const result<running_child::ending> ended = child.wait(std::nullopt);
    if (!ended) {
        return ended.err();
    }
    if (ended.value().signal != 0) {
        ending.exited = false;
        ending.ending_code = static_cast<std::uint32_t>(ended.value().signal);
    } else {
        ending.exit_status = static_cast<int>(ended.value().exit_code);
    }
    ending.returned = !record_bytes.empty() && record_bytes.back() == returned_record;
    return ending;
}

// A fork of the calling thread runs the statement.
result<child_ending> run_in_fork(void (*call)(void*), void* work) {
    auto pipes = make_child_pipes();
    if (!pipes) {
        return pipes.err();
    }
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        return last_os_error();
    }
    if (pid == 0) {
        // A process group of its own, so that what it leaves running ends with it.
        (void)::setpgid(0, 0);
        (void)::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) {
            end_at_once(127);
        }
        // The runner's handlers are not the child's: it ends as the statement ends it.
        for (const int sig : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGINT, SIGTERM, SIGHUP}) {
            ::signal(sig, SIG_DFL);
        }
        sigset_t none;
        ::sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        pipes.value().err.read.reset();
        pipes.value().records.read.reset();
        ::dup2(pipes.value().err.write.get(), STDERR_FILENO);
        const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null_fd >= 0) {
            ::dup2(null_fd, STDOUT_FILENO);
        }
        call(work);
        (void)write_all_fd(pipes.value().records.write.get(),
                           std::string_view(&returned_record, 1));
        end_at_once(0);
    }
    // Also here, in case the child has not got that far.
    (void)::setpgid(pid, pid);
    running_child child(pid);
    pipes.value().err.write.reset();
    pipes.value().records.write.reset();
    std::string records;
    return settle(pid, child, std::move(pipes.value().err.read),
                  std::move(pipes.value().records.read), records);
}

// This process's own arguments, after the program's name.
result<std::vector<std::string>> own_arguments() {
    const result<std::string> line = read_file("/proc/self/cmdline");
    if (!line) {
        return line.err();
    }
    std::vector<std::string> args;
    std::string_view rest = line.value();
    while (!rest.empty()) {
        const std::size_t end = rest.find('\0');
        args.emplace_back(rest.substr(0, end));
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
    if (!args.empty()) {
        args.erase(args.begin());
    }
    return args;
}

// The executable started again runs the case up to the check, and the statement.
result<child_ending> run_in_process_again(std::string_view request, std::string_view check) {
    auto args = own_arguments();
    if (!args) {
        return args.err();
    }
    command cmd;
    // The running executable itself, even if its file was replaced since.
    cmd.program = "/proc/self/exe";
    cmd.args = std::move(args).value();
    cmd.env_changes.emplace_back(marker_name, std::to_string(::getpid()));
    auto request_pipe = make_pipe();
    auto pipes = make_child_pipes();
    if (!request_pipe) {
        return request_pipe.err();
    }
    if (!pipes) {
        return pipes.err();
    }
    // The pipe holds the request before the child reads it (made larger for
    // a long case name), and its end of file comes with our end closed.
    const int write_end = request_pipe.value().write.get();
    if (const auto size = static_cast<std::size_t>(::fcntl(write_end, F_GETPIPE_SZ));
        size < request.size() &&
        ::fcntl(write_end, F_SETPIPE_SZ, static_cast<int>(request.size())) < 0) {
        return error{error_kind::unsupported, std::nullopt,
                     "the case's name is too long for the executable started again", std::nullopt};
    }
    if (const result<void> sent = write_all_fd(request_pipe.value().write.get(), request); !sent) {
        return sent.err();
    }
    request_pipe.value().write.reset();
    const result<pid_t> pid =
        spawn_child(cmd, request_pipe.value().read.get(), pipes.value().records.write.get(),
                    pipes.value().err.write.get());
    request_pipe.value().read.reset();
    pipes.value().err.write.reset();
    pipes.value().records.write.reset();
    if (!pid) {
        return pid.err();
    }
    running_child child(pid.value());
    std::string records;
    result<child_ending> ending = settle(pid.value(), child, std::move(pipes.value().err.read),
                                         std::move(pipes.value().records.read), records);
    // The first record names the check reached, up to its end of line.
    const std::size_t line_end = records.find('\n');
    const std::string_view first = std::string_view(records).substr(0, line_end);
    if (ending && (first.empty() || first.front() != reached_record)) {
        return error{error_kind::unsupported, std::nullopt,
                     "run again, the case did not reach this check", std::nullopt};
    }
    if (ending && first.substr(1) != check) {
        return error{error_kind::unsupported, std::nullopt, another_check_reached(first.substr(1)),
                     std::nullopt};
    }
    return ending;
}

// ---- in a process started to run a statement ----

// The statement's standard error and the records channel, moved above the
// standard descriptors and close-on-exec; -1 in every other process.
int statement_err_fd = -1;
int records_fd = -1;
std::atomic<bool> statement_running{false};

}  // namespace

result<child_ending> run_in_child(void (*call)(void*), void* work, std::string_view relaunch,
                                  std::string_view check) {
    if (relaunch.empty() || only_thread()) {
        return run_in_fork(call, work);
    }
    return run_in_process_again(relaunch, check);
}

std::string child_ending_text(const child_ending& ending) {
    if (ending.exited) {
        return "exit status " + std::to_string(ending.exit_status);
    }
    return signal_text(static_cast<int>(ending.ending_code));
}

void serve_if_statement_process(statement_body body) {
    const char* marker = std::getenv(marker_name);
    if (marker == nullptr || *marker == '\0') {
        return;
    }
    if (std::to_string(::getppid()) != marker) {
        (void)write_all_fd(STDERR_FILENO,
                           std::string("error: ") + marker_name +
                               " is set, but not by the runner: it marks a process that the "
                               "runner starts to run one death check; unset it\n");
        end_at_once(101);
    }
    // What the case starts is no statement's process.
    ::unsetenv(marker_name);
    std::string request;
    char chunk[4096];
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (got > 0) {
            request.append(chunk, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            break;
        }
    }
    records_fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    statement_err_fd = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    // Until the check is reached, what the case writes goes nowhere.
    const int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        (void)::dup2(null_fd, fd);
    }
    ::close(null_fd);
    body(request);
    end_statement_process();
}

void statement_reached(std::string_view check) {
    std::fflush(nullptr);
    if (statement_err_fd >= 0) {
        (void)::dup2(statement_err_fd, STDERR_FILENO);
    }
    statement_running.store(true);
    (void)write_all_fd(records_fd, reached_record + std::string(check) + "\n");
}

void statement_returned() {
    std::fflush(nullptr);
    (void)write_all_fd(records_fd, std::string_view(&returned_record, 1));
    end_at_once(0);
}

void end_statement_process() {
    std::fflush(nullptr);
    while (statement_running.load()) {
        ::pause();
    }
    end_at_once(0);
}

}  // namespace vesk_test::platform
