#include "platform/process/case_processes.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "platform/files/temp_dir.hpp"
#include "platform/process/case_process_records.hpp"
#include "platform/process/fork_server_posix.hpp"
#include "platform/process/process_tree_posix.hpp"
#include "platform/system/deadline.hpp"
#include "platform/system/fd_posix.hpp"
#include "platform/system/process_end.hpp"
#include "platform/terminal/stdio.hpp"

namespace vesk_test::platform {

namespace {

// Requests from the runner to the fork server, and the server's answers.
// Each is one datagram of a SOCK_SEQPACKET pair; a launch carries the case
// process's descriptors (its output and report channels) along.
enum class op : std::uint8_t { launch, end_one, end_all };

struct request_head {
    op what;
    std::uint8_t capture;
    std::uint64_t ticket;
};

struct ended_message {
    std::uint64_t ticket;
    int status;
};

constexpr std::size_t largest_request = 64 * 1024;

// The runner's end of the socket pair, set once the server runs.
int server_socket = -1;

// In a case process: its report channel.
int report_fd = -1;

void send_record(char type, std::string_view bytes) {
    (void)write_all_fd(report_fd, framed_record(type, bytes));
}

void on_home_change(bool listed, std::string_view path) {
    send_record(listed ? record_home_listed : record_home_unlisted, path);
}

// The calling thread is the only one of this process: its directory of
// threads in /proc links one entry per thread besides "." and "..". One
// system call, since every case process asks.
bool only_thread_left() {
    struct stat threads {};
    return ::stat("/proc/self/task", &threads) == 0 && threads.st_nlink == 3;
}

// ---- the fork server: single-threaded, no allocation-heavy work ----

// In a newly forked process: what a case process is before it knows its case.
void prepare_case_process(int socket_fd) {
    for (const int stop_signal : {SIGCHLD, SIGINT, SIGTERM, SIGHUP}) {
        ::signal(stop_signal, SIG_DFL);
    }
    close_quietly(socket_fd);
    forget_child_ends();
    (void)::setpgid(0, 0);
    (void)::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Written as it comes, so that what printf writes and what the streams
    // and started programs write keep their order.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    // This process is now the runner of its own case: a child that the case
    // forks ends at the case boundary, not this one.
    remember_runner_process();
    observe_live_temp_dirs(on_home_change);
}

[[noreturn]] void run_case_process(case_process_body body, int out_fd, int rep_fd,
                                   std::string_view request) {
    if (out_fd >= 0) {
        (void)::dup2(out_fd, STDOUT_FILENO);
        (void)::dup2(out_fd, STDERR_FILENO);
        close_quietly(out_fd);
    }
    report_fd = rep_fd;
    body(request);
    end_case_process();
}

// A case process forked ahead of its request, waiting for it on a socket of
// its own: the next case starts without waiting for a fork, which happens
// while the case before runs.
struct spare_process {
    pid_t pid = -1;
    int socket = -1;
};

spare_process fork_spare(case_process_body body, int socket_fd, std::span<char> buffer) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
        return {};
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        close_quietly(pair[0]);
        prepare_case_process(socket_fd);
        std::size_t size = 0;
        std::array<int, 2> fds{-1, -1};
        int fd_count = 0;
        if (!receive_with_fds(pair[1], buffer, size, fds, fd_count) ||
            size < sizeof(request_head)) {
            // Not needed: the run is over.
            end_at_once(0);
        }
        close_quietly(pair[1]);
        run_case_process(
            body, fd_count > 1 ? fds[1] : -1, fds[0],
            std::string_view(buffer.data() + sizeof(request_head), size - sizeof(request_head)));
    }
    close_quietly(pair[1]);
    if (pid < 0) {
        close_quietly(pair[0]);
        return {};
    }
    return {pid, pair[0]};
}

void send_spare_away(spare_process& spare) {
    if (spare.pid > 0) {
        (void)::kill(spare.pid, SIGKILL);
    }
    close_quietly(spare.socket);
    spare = {};
}

// How long case processes still ending when the runner has gone get to run
// their exit handlers before they are ended.
constexpr std::chrono::seconds exit_handlers_patience{2};

// The server's wait: for ever while the runner is there, else until
// `until`.
int poll_timeout_ms(std::optional<std::chrono::steady_clock::time_point> until) {
    if (!until) {
        return -1;
    }
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(*until - std::chrono::steady_clock::now());
    return static_cast<int>(std::clamp<long long>(left.count(), 0, 60'000));
}

[[noreturn]] void serve(case_process_body body, int socket_fd) {
    const int child_ends = start_serving();
    std::map<pid_t, std::uint64_t> running;
    std::map<std::uint64_t, pid_t> by_ticket;
    // Not filled: a page of it that no request reached is not copied into
    // every case process.
    const std::unique_ptr<char[]> storage(new char[largest_request]);
    const std::span<char> buffer(storage.get(), largest_request);
    spare_process spare = fork_spare(body, socket_fd, buffer);
    bool open = true;
    // Once the runner is gone: until when its case processes may end by
    // themselves.
    std::optional<std::chrono::steady_clock::time_point> runner_gone_until;
    while (open || !running.empty()) {
        std::array<pollfd, 2> watched{pollfd{child_ends, POLLIN, 0},
                                      pollfd{open ? socket_fd : -1, POLLIN, 0}};
        if (::poll(watched.data(), watched.size(), poll_timeout_ms(runner_gone_until)) < 0 &&
            errno != EINTR) {
            end_at_once(1);
        }
        if ((watched[0].revents & POLLIN) != 0) {
            char drained[64];
            while (::read(child_ends, drained, sizeof drained) > 0) {
            }
        }
        int status = 0;
        pid_t ended = 0;
        while ((ended = ::waitpid(-1, &status, WNOHANG)) > 0) {
            const auto found = running.find(ended);
            if (found == running.end()) {
                continue;
            }
            const ended_message answer{found->second, status};
            by_ticket.erase(found->second);
            running.erase(found);
            if (open) {
                (void)::send(socket_fd, &answer, sizeof answer, MSG_NOSIGNAL);
            }
        }
        if (runner_gone_until && std::chrono::steady_clock::now() >= *runner_gone_until) {
            runner_gone_until.reset();
            for (const auto& [pid, ticket] : running) {
                end_group_and_tree(pid);
            }
        }
        if (!open || (watched[1].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
            continue;
        }
        std::size_t size = 0;
        std::array<int, 2> fds{-1, -1};
        int fd_count = 0;
        if (!receive_with_fds(socket_fd, buffer, size, fds, fd_count) ||
            size < sizeof(request_head)) {
            // The runner is gone: its case processes go with it. Those it
            // ended or let go were sent away already; those left have
            // reported and are running their exit handlers (coverage
            // counters), which they get a short while to finish.
            open = false;
            send_spare_away(spare);
            if (!running.empty()) {
                runner_gone_until = std::chrono::steady_clock::now() + exit_handlers_patience;
            }
            continue;
        }
        request_head head{};
        std::memcpy(&head, buffer.data(), sizeof head);
        if (head.what == op::end_one) {
            if (const auto found = by_ticket.find(head.ticket); found != by_ticket.end()) {
                end_group_and_tree(found->second);
            }
            continue;
        }
        if (head.what == op::end_all) {
            for (const auto& [pid, ticket] : running) {
                end_group_and_tree(pid);
            }
            continue;
        }
        const int rep_fd = fds[0];
        const int out_fd = fd_count > 1 ? fds[1] : -1;
        pid_t pid = -1;
        if (spare.pid > 0 && send_with_fds(spare.socket, std::string_view(buffer.data(), size),
                                           fds.data(), fd_count)) {
            pid = spare.pid;
            close_quietly(spare.socket);
            spare = {};
        } else {
            send_spare_away(spare);
            pid = ::fork();
            if (pid == 0) {
                prepare_case_process(socket_fd);
                run_case_process(body, out_fd, rep_fd,
                                 std::string_view(buffer.data() + sizeof head, size - sizeof head));
            }
        }
        // Closed before the next spare is forked, which would otherwise hold
        // this case's channels open past its end.
        close_quietly(rep_fd);
        close_quietly(out_fd);
        if (pid < 0) {
            // Reported as a process that ended without a word: status 127.
            const ended_message answer{head.ticket, 127 << 8};
            (void)::send(socket_fd, &answer, sizeof answer, MSG_NOSIGNAL);
            continue;
        }
        running.emplace(pid, head.ticket);
        by_ticket.emplace(head.ticket, pid);
        spare = fork_spare(body, socket_fd, buffer);
    }
    end_at_once(0);
}

// ---- the runner's side: one collecting thread serves every case process ----

struct case_entry {
    std::uint64_t ticket = 0;
    int out_fd = -1;
    int rep_fd = -1;
    case_output_sink output;
    std::string records;
    std::optional<std::chrono::steady_clock::time_point> deadline;
    bool timed_out = false;
    bool ended = false;
    int status = 0;
    case_process_listener on_end;
};

struct collector {
    std::mutex lock;
    // Launched but not yet taken over by the collecting thread.
    std::vector<case_entry> arriving;
    int wake[2] = {-1, -1};
    bool started = false;
    // The fork server is gone: no case process can start.
    std::atomic<bool> server_lost{false};
    // Owned by the collecting thread.
    std::map<std::uint64_t, case_entry> running;
};

// Never destroyed: the collecting thread may run until the process ends.
collector& the_collector() {
    static collector* const instance = new collector();
    return *instance;
}

void send_to_server(const request_head& head, std::string_view payload, const int* fds,
                    int fd_count) {
    std::string bytes(reinterpret_cast<const char*>(&head), sizeof head);
    bytes.append(payload);
    (void)send_with_fds(server_socket, bytes, fds, fd_count);
}

// Reads what is there into `take`; false at end of file or on an error.
template <typename Take>
bool read_available(int fd, Take take) {
    char chunk[65536];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got > 0) {
            take(std::string_view(chunk, static_cast<std::size_t>(got)));
            continue;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        return got < 0 && errno == EAGAIN;
    }
}

// Reads what is there on one of a case process's channels.
bool read_channel(case_entry& entry, bool output) {
    if (output) {
        return read_available(entry.out_fd, entry.output);
    }
    return read_available(entry.rep_fd,
                          [&entry](std::string_view bytes) { entry.records.append(bytes); });
}

void close_channel(int& fd) {
    close_quietly(fd);
    fd = -1;
}

void finish(case_entry& entry) {
    // The process has ended: what it wrote is all in the pipes. Whatever it
    // left running that still holds them is not waited for.
    if (entry.out_fd >= 0) {
        (void)read_channel(entry, true);
        close_channel(entry.out_fd);
    }
    if (entry.rep_fd >= 0) {
        (void)read_channel(entry, false);
        close_channel(entry.rep_fd);
    }
    case_process_end end;
    end.ticket = entry.ticket;
    end.report = settle_records(entry.records);
    end.timed_out = entry.timed_out;
    if (WIFSIGNALED(entry.status)) {
        end.signal = WTERMSIG(entry.status);
    } else {
        end.exit_status = WEXITSTATUS(entry.status);
    }
    entry.on_end(std::move(end));
}

// Takes over the cases launched since the last look.
void take_arriving(collector& c) {
    const std::lock_guard guard(c.lock);
    for (case_entry& entry : c.arriving) {
        const std::uint64_t ticket = entry.ticket;
        c.running.emplace(ticket, std::move(entry));
    }
    c.arriving.clear();
}

// The fork server ended before the runner: killed from outside, since it
// only ends when the runner does.
void lose_server(collector& c) {
    if (!c.server_lost.exchange(true)) {
        write_stderr_quietly(
            "warning: the fork server ended before the run did: the cases it had started fail, "
            "and no other case can start\n");
    }
}

void collect_forever() {
    collector& c = the_collector();
    std::vector<pollfd> watched;
    std::vector<std::uint64_t> owners;
    for (;;) {
        take_arriving(c);
        watched.clear();
        owners.clear();
        watched.push_back(pollfd{c.wake[0], POLLIN, 0});
        owners.push_back(0);
        watched.push_back(pollfd{c.server_lost ? -1 : server_socket, POLLIN, 0});
        owners.push_back(0);
        auto now = std::chrono::steady_clock::now();
        std::optional<std::chrono::steady_clock::time_point> next_deadline;
        for (auto& [ticket, entry] : c.running) {
            for (const int fd : {entry.out_fd, entry.rep_fd}) {
                if (fd >= 0) {
                    watched.push_back(pollfd{fd, POLLIN, 0});
                    owners.push_back(ticket);
                }
            }
            if (entry.deadline && !entry.timed_out &&
                (!next_deadline || *entry.deadline < *next_deadline)) {
                next_deadline = entry.deadline;
            }
        }
        int timeout_ms = -1;
        if (next_deadline) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(*next_deadline - now).count();
            timeout_ms = static_cast<int>(std::clamp<long long>(left, 0, 60'000));
        }
        if (::poll(watched.data(), watched.size(), timeout_ms) < 0 && errno != EINTR) {
            continue;
        }
        if ((watched[0].revents & POLLIN) != 0) {
            char drained[64];
            while (::read(c.wake[0], drained, sizeof drained) > 0) {
            }
        }
        std::vector<std::uint64_t> over;
        for (std::size_t i = 2; i < watched.size(); ++i) {
            if (watched[i].revents == 0) {
                continue;
            }
            case_entry& entry = c.running.at(owners[i]);
            const bool is_out = watched[i].fd == entry.out_fd;
            int& fd = is_out ? entry.out_fd : entry.rep_fd;
            if (!read_channel(entry, is_out)) {
                close_channel(fd);
                if (entry.out_fd < 0 && entry.rep_fd < 0 && holds_report(entry.records)) {
                    over.push_back(owners[i]);
                }
            }
        }
        // A case process that reported and closed both channels has nothing
        // more to say: its case is over, whatever its exit status will be
        // (a report outweighs it), so the next case need not wait for it to
        // be torn down and reaped.
        for (const std::uint64_t ticket : over) {
            const auto found = c.running.find(ticket);
            finish(found->second);
            c.running.erase(found);
        }
        if ((watched[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            // An answer can be about a case launched since the poll began.
            take_arriving(c);
            for (;;) {
                ended_message answer{};
                const ssize_t got = ::recv(server_socket, &answer, sizeof answer, MSG_DONTWAIT);
                if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
                    lose_server(c);
                    break;
                }
                if (got != static_cast<ssize_t>(sizeof answer)) {
                    break;
                }
                auto found = c.running.find(answer.ticket);
                if (found == c.running.end()) {
                    // Launched, run and ended while this loop took answers.
                    take_arriving(c);
                    found = c.running.find(answer.ticket);
                }
                if (found == c.running.end()) {
                    continue;
                }
                found->second.status = answer.status;
                finish(found->second);
                c.running.erase(found);
            }
        }
        if (c.server_lost) {
            // Its case processes went with it (they die with their parent),
            // and no word of their ends will come.
            take_arriving(c);
            for (auto& [ticket, entry] : c.running) {
                entry.status = SIGKILL;
                finish(entry);
            }
            c.running.clear();
        }
        now = std::chrono::steady_clock::now();
        for (auto& [ticket, entry] : c.running) {
            if (entry.deadline && !entry.timed_out && *entry.deadline <= now) {
                entry.timed_out = true;
                send_to_server(request_head{op::end_one, 0, ticket}, {}, nullptr, 0);
            }
        }
    }
}

void wake_collector() {
    const char byte = 0;
    (void)!::write(the_collector().wake[1], &byte, 1);
}

}  // namespace

void serve_if_case_process(case_process_body) {}

bool start_fork_server(case_process_body body) {
    server_socket = fork_server([body](int socket) { serve(body, socket); });
    return server_socket >= 0;
}

void send_case_report(std::string_view bytes) {
    send_record(record_report, bytes);
}

bool standard_error_closed() {
    return ::fcntl(STDERR_FILENO, F_GETFD) == -1 && errno == EBADF;
}

void end_case_process() {
    std::fflush(nullptr);
    // Closed before the process ends: its end of file tells the runner that
    // the case is over before the kernel has torn this process down, which
    // costs about as much as the case's own work.
    close_quietly(report_fd);
    close_quietly(STDOUT_FILENO);
    close_quietly(STDERR_FILENO);
    // The runner's collecting thread, woken by that end of file, is often
    // queued on this processor: it goes first, before the teardown.
    (void)::sched_yield();
    // With no thread of the case left, through exit, so that exit handlers
    // run (coverage counters, the author's atexit); beside a thread the case
    // left running, static objects must not be destroyed under it.
    if (only_thread_left()) {
        std::exit(0);
    }
    end_at_once(0);
}

void case_stderr_to_runner() {}

void launch_case_process(std::uint64_t ticket, std::string_view request, case_output_sink capture,
                         std::optional<std::chrono::milliseconds> limit,
                         const case_process_listener& on_end) {
    collector& c = the_collector();
    if (!c.started) {
        if (::pipe2(c.wake, O_CLOEXEC | O_NONBLOCK) != 0) {
            c.wake[0] = c.wake[1] = -1;
        }
        // Started from the run's main thread once the stop watcher runs, so
        // it inherits the blocked stop signals.
        std::thread(collect_forever).detach();
        c.started = true;
    }
    case_entry entry;
    entry.ticket = ticket;
    entry.on_end = on_end;
    int rep[2] = {-1, -1};
    int out[2] = {-1, -1};
    const bool piped = !c.server_lost && ::pipe2(rep, O_CLOEXEC | O_NONBLOCK) == 0 &&
                       (!capture || ::pipe2(out, O_CLOEXEC | O_NONBLOCK) == 0);
    if (!piped) {
        for (const int fd : {rep[0], rep[1], out[0], out[1]}) {
            close_quietly(fd);
        }
        case_process_end end;
        end.ticket = ticket;
        end.exit_status = 127;
        end.not_started = true;
        on_end(std::move(end));
        return;
    }
    // The case process writes blocking; only the runner's ends are non-blocking.
    (void)::fcntl(rep[1], F_SETFL, 0);
    entry.rep_fd = rep[0];
    if (capture) {
        (void)::fcntl(out[1], F_SETFL, 0);
        entry.out_fd = out[0];
        entry.output = std::move(capture);
    }
    if (limit) {
        // A limit beyond what the clock holds is none.
        entry.deadline = deadline_after(*limit);
    }
    {
        const std::lock_guard guard(c.lock);
        c.arriving.push_back(std::move(entry));
    }
    wake_collector();
    const bool captured = out[1] >= 0;
    const int fds[2] = {rep[1], out[1]};
    send_to_server(request_head{op::launch, static_cast<std::uint8_t>(captured), ticket}, request,
                   fds, captured ? 2 : 1);
    close_quietly(rep[1]);
    close_quietly(out[1]);
}

void end_case_processes() {
    if (server_socket >= 0) {
        send_to_server(request_head{op::end_all, 0, 0}, {}, nullptr, 0);
    }
}

}  // namespace vesk_test::platform
