#include "platform/process/workers.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "platform/files/temp_dir.hpp"
#include "platform/process/case_process_records.hpp"
#include "platform/process/fork_server_posix.hpp"
#include "platform/system/process_end.hpp"
#include "platform/terminal/stdio.hpp"

namespace vesk_test::platform {

namespace {

// Requests from the runner to the worker server, each one datagram of a
// SOCK_SEQPACKET pair; a start carries the worker's two channel ends along.
// The server answers with one ended_message per worker that ended.
enum class op : std::uint8_t { start, end_one, end_all };

struct server_request {
    op what;
    std::uint64_t worker;
};

struct ended_message {
    std::uint64_t worker;
    int status;
};

// A request or record: its length as 4 bytes, then its bytes.
constexpr std::size_t frame_head = 4;

// ---- in a worker ----

int request_fd = -1;
int record_fd = -1;

void send_home_change(bool listed, std::string_view path) {
    send_worker_records({{listed ? record_home_listed : record_home_unlisted, path}});
}

constexpr int fatal_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

void (*ending_observer)(const worker_ending&) = nullptr;

extern "C" void on_worker_fatal_signal(int signal_number) {
    // Only the first ending is told; a second one on another thread waits
    // for the first to end the process.
    static std::atomic<bool> told{false};
    if (!told.exchange(true) && ending_observer != nullptr) {
        worker_ending ending;
        ending.known = true;
        ending.signal = signal_number;
        ending_observer(ending);
    }
    ::signal(signal_number, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal_number);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal_number);
    _exit(128 + signal_number);
}

// ---- the worker server: single-threaded ----

// In a newly forked worker: what it keeps of the server, and what it is.
[[noreturn]] void run_worker(worker_body body, int server_socket, int in_fd, int out_fd) {
    for (const int stop_signal : {SIGCHLD, SIGINT, SIGTERM, SIGHUP}) {
        ::signal(stop_signal, SIG_DFL);
    }
    close_quietly(server_socket);
    forget_child_ends();
    // A group of its own, so that its tree can be ended as one and a Ctrl-C
    // at the terminal reaches the runner only, which ends it.
    (void)::setpgid(0, 0);
    (void)::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // This process now stands for the runner to its cases: a child that a
    // case forks ends at the case boundary, not this one.
    remember_runner_process();
    request_fd = in_fd;
    record_fd = out_fd;
    observe_live_temp_dirs(send_home_change);
    body();
    std::fflush(nullptr);
    std::exit(0);
}

bool receive_request(int socket_fd, server_request& request, std::array<int, 2>& fds,
                     int& fd_count) {
    std::size_t size = 0;
    return receive_with_fds(socket_fd,
                            std::span<char>(reinterpret_cast<char*>(&request), sizeof request),
                            size, fds, fd_count) &&
           size == sizeof request;
}

bool send_request(int socket_fd, const server_request& request, const int* fds, int fd_count) {
    return send_with_fds(socket_fd,
                         std::string_view(reinterpret_cast<const char*>(&request), sizeof request),
                         fds, fd_count);
}

void reap(std::map<pid_t, std::uint64_t>& running, std::map<std::uint64_t, pid_t>& by_worker,
          int socket_fd, bool open) {
    int status = 0;
    pid_t ended = 0;
    while ((ended = ::waitpid(-1, &status, WNOHANG)) > 0) {
        const auto found = running.find(ended);
        if (found == running.end()) {
            continue;
        }
        const ended_message answer{found->second, status};
        by_worker.erase(found->second);
        running.erase(found);
        if (open) {
            (void)::send(socket_fd, &answer, sizeof answer, MSG_NOSIGNAL);
        }
    }
}

[[noreturn]] void serve(worker_body body, int socket_fd) {
    const int child_ends = start_serving();
    std::map<pid_t, std::uint64_t> running;
    std::map<std::uint64_t, pid_t> by_worker;
    bool open = true;
    while (open || !running.empty()) {
        std::array<pollfd, 2> watched{pollfd{child_ends, POLLIN, 0},
                                      pollfd{open ? socket_fd : -1, POLLIN, 0}};
        if (::poll(watched.data(), watched.size(), -1) < 0 && errno != EINTR) {
            end_at_once(1);
        }
        if ((watched[0].revents & POLLIN) != 0) {
            char drained[64];
            while (::read(child_ends, drained, sizeof drained) > 0) {
            }
        }
        reap(running, by_worker, socket_fd, open);
        if (!open || (watched[1].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
            continue;
        }
        server_request request{};
        std::array<int, 2> fds{-1, -1};
        int fd_count = 0;
        if (!receive_request(socket_fd, request, fds, fd_count)) {
            // The runner is gone: its workers go with it.
            open = false;
            for (const auto& [pid, worker] : running) {
                end_group_and_tree(pid);
            }
            continue;
        }
        if (request.what == op::end_one) {
            if (const auto found = by_worker.find(request.worker); found != by_worker.end()) {
                end_group_and_tree(found->second);
            }
            continue;
        }
        if (request.what == op::end_all) {
            for (const auto& [pid, worker] : running) {
                end_group_and_tree(pid);
            }
            continue;
        }
        const pid_t pid = fd_count == 2 ? ::fork() : -1;
        if (pid == 0) {
            run_worker(body, socket_fd, fds[0], fds[1]);
        }
        close_quietly(fds[0]);
        close_quietly(fds[1]);
        if (pid < 0) {
            const ended_message answer{request.worker, 127 << 8};
            (void)::send(socket_fd, &answer, sizeof answer, MSG_NOSIGNAL);
            continue;
        }
        running.emplace(pid, request.worker);
        by_worker.emplace(request.worker, pid);
    }
    end_at_once(0);
}

// ---- the runner's side: one collecting thread serves every worker ----

struct worker_entry {
    int request_fd = -1;
    int record_fd = -1;
    std::string records;
    std::set<std::string> homes;
    std::optional<std::chrono::steady_clock::time_point> deadline;
    bool timed_out = false;
};

struct collector {
    std::mutex lock;
    int server_socket = -1;
    int wake[2] = {-1, -1};
    bool started = false;
    bool server_lost = false;
    worker_listener listener;
    std::map<std::uint64_t, worker_entry> workers;
    // Workers that could not be started, whose ends are still to be told.
    std::vector<std::uint64_t> failed_starts;
};

// Never destroyed: the collecting thread may run until the process ends.
collector& the_collector() {
    static collector* const instance = new collector();
    return *instance;
}

void wake_collector(collector& c) {
    const char byte = 0;
    (void)!::write(c.wake[1], &byte, 1);
}

// Reads what is there; false at end of file or on an error.
bool read_available(int fd, std::string& into) {
    char chunk[65536];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got > 0) {
            into.append(chunk, static_cast<std::size_t>(got));
            // A short read took all there was; the next poll tells of more.
            if (static_cast<std::size_t>(got) < sizeof chunk) {
                return true;
            }
            continue;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        return got < 0 && errno == EAGAIN;
    }
}

// What the collecting thread hands the listener once the lock is let go.
struct pending_event {
    std::uint64_t worker = 0;
    char type = 0;
    std::string bytes;
    std::optional<worker_end> end;
};

// Takes the whole records out of a worker's bytes: homes are kept listed
// here, the rest go to the listener.
void take_records(std::uint64_t id, worker_entry& entry, std::vector<pending_event>& events) {
    std::size_t at = 0;
    const std::string& records = entry.records;
    while (records.size() - at >= 1 + frame_head) {
        std::uint32_t size = 0;
        std::memcpy(&size, records.data() + at + 1, sizeof size);
        if (records.size() - at - 1 - frame_head < size) {
            break;
        }
        const char type = records[at];
        std::string bytes = records.substr(at + 1 + frame_head, size);
        at += 1 + frame_head + size;
        if (type == record_home_listed) {
            list_live_temp_dir(bytes);
            entry.homes.insert(std::move(bytes));
        } else if (type == record_home_unlisted) {
            unlist_live_temp_dir(bytes);
            entry.homes.erase(bytes);
        } else {
            events.push_back(pending_event{id, type, std::move(bytes), std::nullopt});
        }
    }
    entry.records.erase(0, at);
}

void close_entry(worker_entry& entry) {
    close_quietly(entry.request_fd);
    close_quietly(entry.record_fd);
    entry.request_fd = entry.record_fd = -1;
    // What the worker made and could not remove goes now that it is over.
    for (const std::string& home : entry.homes) {
        remove_live_temp_dir(home);
    }
}

worker_end end_of(std::uint64_t id, int status, bool timed_out) {
    worker_end end;
    end.worker = id;
    end.timed_out = timed_out;
    if (WIFSIGNALED(status)) {
        end.signal = WTERMSIG(status);
    } else {
        end.exit_status = WEXITSTATUS(status);
        end.not_started = end.exit_status == 127 && !timed_out;
    }
    return end;
}

void finish_worker(collector& c, std::uint64_t id, int status, std::vector<pending_event>& events) {
    const auto found = c.workers.find(id);
    if (found == c.workers.end()) {
        return;
    }
    worker_entry& entry = found->second;
    // The worker has ended: what it sent is all in the pipe. Whatever it
    // left running that still holds the pipe is not waited for.
    if (entry.record_fd >= 0) {
        (void)read_available(entry.record_fd, entry.records);
    }
    take_records(id, entry, events);
    events.push_back(pending_event{id, 0, {}, end_of(id, status, entry.timed_out)});
    close_entry(entry);
    c.workers.erase(found);
}

void send_to_server(collector& c, op what, std::uint64_t id) {
    if (c.server_socket >= 0 && !c.server_lost) {
        (void)send_request(c.server_socket, server_request{what, id}, nullptr, 0);
    }
}

void take_answers(collector& c, std::vector<pending_event>& events) {
    for (;;) {
        ended_message answer{};
        const ssize_t got = ::recv(c.server_socket, &answer, sizeof answer, MSG_DONTWAIT);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
            if (!c.server_lost) {
                c.server_lost = true;
                write_stderr_quietly(
                    "warning: the worker server ended before the run did: the tests it had "
                    "started fail, and no other test can start\n");
            }
            return;
        }
        if (got != static_cast<ssize_t>(sizeof answer)) {
            return;
        }
        finish_worker(c, answer.worker, answer.status, events);
    }
}

// One look at every channel, the server's answers and the deadlines,
// waiting until `until` at most; fills `events`.
void collect_once(collector& c, std::vector<pending_event>& events,
                  std::chrono::steady_clock::time_point until) {
    std::vector<pollfd> watched;
    std::vector<std::uint64_t> owners;
    int timeout_ms = -1;
    {
        const std::lock_guard guard(c.lock);
        watched.push_back(pollfd{c.wake[0], POLLIN, 0});
        watched.push_back(pollfd{c.server_lost ? -1 : c.server_socket, POLLIN, 0});
        owners = {0, 0};
        std::optional<std::chrono::steady_clock::time_point> next;
        if (until != std::chrono::steady_clock::time_point::max()) {
            next = until;
        }
        for (auto& [id, entry] : c.workers) {
            if (entry.record_fd >= 0) {
                watched.push_back(pollfd{entry.record_fd, POLLIN, 0});
                owners.push_back(id);
            }
            if (entry.deadline && !entry.timed_out && (!next || *entry.deadline < *next)) {
                next = entry.deadline;
            }
        }
        if (!c.failed_starts.empty()) {
            timeout_ms = 0;
        } else if (next) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                                  *next - std::chrono::steady_clock::now())
                                  .count();
            timeout_ms = static_cast<int>(std::clamp<long long>(left, 0, 60'000));
        }
    }
    if (::poll(watched.data(), watched.size(), timeout_ms) < 0 && errno != EINTR) {
        return;
    }
    const std::lock_guard guard(c.lock);
    for (const std::uint64_t id : c.failed_starts) {
        events.push_back(pending_event{id, 0, {}, end_of(id, 127 << 8, false)});
    }
    c.failed_starts.clear();
    if ((watched[0].revents & POLLIN) != 0) {
        char drained[64];
        while (::read(c.wake[0], drained, sizeof drained) > 0) {
        }
    }
    for (std::size_t i = 2; i < watched.size(); ++i) {
        const auto found = c.workers.find(owners[i]);
        if (watched[i].revents == 0 || found == c.workers.end() ||
            found->second.record_fd != watched[i].fd) {
            continue;
        }
        worker_entry& entry = found->second;
        if (!read_available(entry.record_fd, entry.records)) {
            // Its end comes from the server; no more is read meanwhile.
            close_quietly(entry.record_fd);
            entry.record_fd = -1;
        }
        take_records(owners[i], entry, events);
    }
    if ((watched[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
        take_answers(c, events);
    }
    if (c.server_lost) {
        // Its workers went with it (they die with their parent), and no
        // word of their ends will come.
        while (!c.workers.empty()) {
            finish_worker(c, c.workers.begin()->first, SIGKILL, events);
        }
    }
    const auto now = std::chrono::steady_clock::now();
    for (auto& [id, entry] : c.workers) {
        if (entry.deadline && !entry.timed_out && *entry.deadline <= now) {
            entry.timed_out = true;
            send_to_server(c, op::end_one, id);
        }
    }
}

void make_wake_pipe(collector& c) {
    if (!c.started) {
        if (::pipe2(c.wake, O_CLOEXEC | O_NONBLOCK) != 0) {
            c.wake[0] = c.wake[1] = -1;
        }
        c.started = true;
    }
}

}  // namespace

void serve_if_worker(worker_body) {}

bool start_worker_server(worker_body body) {
    the_collector().server_socket = fork_server([body](int socket) { serve(body, socket); });
    return the_collector().server_socket >= 0;
}

std::optional<std::string> next_worker_request() {
    // What came beyond the requests taken so far: a request is mostly taken
    // with one read.
    static std::string pending;
    for (;;) {
        if (pending.size() >= frame_head) {
            std::uint32_t size = 0;
            std::memcpy(&size, pending.data(), sizeof size);
            if (pending.size() - frame_head >= size) {
                std::string bytes = pending.substr(frame_head, size);
                pending.erase(0, frame_head + size);
                return bytes;
            }
        }
        char chunk[4096];
        const ssize_t got = ::read(request_fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return std::nullopt;
        }
        pending.append(chunk, static_cast<std::size_t>(got));
    }
}

void send_worker_records(std::initializer_list<worker_record> records) {
    constexpr std::size_t most = 4;
    char heads[most][1 + frame_head];
    iovec pieces[2 * most];
    int count = 0;
    std::size_t left = 0;
    std::size_t n = 0;
    for (const worker_record& record : records) {
        if (n == most) {
            break;
        }
        heads[n][0] = record.type;
        const auto length = static_cast<std::uint32_t>(record.bytes.size());
        std::memcpy(heads[n] + 1, &length, sizeof length);
        pieces[count++] = {heads[n], sizeof heads[n]};
        pieces[count++] = {const_cast<char*>(record.bytes.data()), record.bytes.size()};
        left += sizeof heads[n] + record.bytes.size();
        ++n;
    }
    int first = 0;
    while (left > 0 && first < count) {
        const ssize_t wrote = ::writev(record_fd, pieces + first, count - first);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            return;
        }
        left -= static_cast<std::size_t>(wrote);
        auto done = static_cast<std::size_t>(wrote);
        while (first < count && done >= pieces[first].iov_len) {
            done -= pieces[first].iov_len;
            ++first;
        }
        if (first < count) {
            pieces[first].iov_base = static_cast<char*>(pieces[first].iov_base) + done;
            pieces[first].iov_len -= done;
        }
    }
}

worker_ending ending_of(const fatal_ending& fatal) {
    worker_ending ending;
    ending.known = true;
    ending.signal = static_cast<int>(fatal.code);
    return ending;
}

worker_ending exit_ending(int status) {
    worker_ending ending;
    ending.known = true;
    ending.exit_status = status & 0xFF;
    return ending;
}

void watch_worker_endings(void (*on_ending)(const worker_ending&)) {
    ending_observer = on_ending;
    // A stack of its own for the handler, so that a case that overflows its
    // stack is seen too. Never freed: it serves until the worker ends.
    static constexpr std::size_t stack_size = 64 * 1024;
    static char* const stack = new char[stack_size];
    stack_t alternate{};
    alternate.ss_sp = stack;
    alternate.ss_size = stack_size;
    (void)::sigaltstack(&alternate, nullptr);
    struct sigaction action {};
    action.sa_handler = on_worker_fatal_signal;
    action.sa_flags = SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (const int sig : fatal_signals) {
        sigaddset(&action.sa_mask, sig);
    }
    for (const int sig : fatal_signals) {
        ::sigaction(sig, &action, nullptr);
    }
}

void listen_to_workers(worker_listener listener) {
    collector& c = the_collector();
    const std::lock_guard guard(c.lock);
    c.listener = std::move(listener);
    make_wake_pipe(c);
}

void serve_workers_until(std::chrono::steady_clock::time_point deadline) {
    collector& c = the_collector();
    // Kept from call to call: most calls hand over one or two events.
    static std::vector<pending_event> events;
    events.clear();
    collect_once(c, events, deadline);
    for (pending_event& event : events) {
        if (event.end) {
            c.listener.on_end(*event.end);
        } else {
            c.listener.on_record(event.worker, event.type, event.bytes);
        }
    }
}

void wake_workers_server() {
    wake_collector(the_collector());
}

void start_worker(std::uint64_t id, worker_start) {
    collector& c = the_collector();
    const std::lock_guard guard(c.lock);
    make_wake_pipe(c);
    int requests[2] = {-1, -1};
    int records[2] = {-1, -1};
    const bool piped = !c.server_lost && c.server_socket >= 0 &&
                       ::pipe2(requests, O_CLOEXEC) == 0 &&
                       ::pipe2(records, O_CLOEXEC | O_NONBLOCK) == 0;
    worker_entry entry;
    if (piped) {
        // The worker writes blocking; only the runner's end is non-blocking.
        (void)::fcntl(records[1], F_SETFL, 0);
        entry.request_fd = requests[1];
        entry.record_fd = records[0];
    }
    const int fds[2] = {requests[0], records[1]};
    const bool sent = piped && send_request(c.server_socket, server_request{op::start, id}, fds, 2);
    close_quietly(requests[0]);
    close_quietly(records[1]);
    if (sent) {
        c.workers.emplace(id, std::move(entry));
    } else {
        close_entry(entry);
        // Told from the collecting thread, as every end is.
        c.failed_starts.push_back(id);
    }
}

bool send_worker_request(std::uint64_t id, std::string_view bytes) {
    collector& c = the_collector();
    int fd = -1;
    {
        const std::lock_guard guard(c.lock);
        const auto found = c.workers.find(id);
        if (found == c.workers.end()) {
            return false;
        }
        fd = found->second.request_fd;
    }
    std::string framed(frame_head, '\0');
    const auto size = static_cast<std::uint32_t>(bytes.size());
    std::memcpy(framed.data(), &size, sizeof size);
    framed.append(bytes);
    std::string_view rest = framed;
    while (!rest.empty()) {
        const ssize_t wrote = ::write(fd, rest.data(), rest.size());
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            return false;
        }
        rest.remove_prefix(static_cast<std::size_t>(wrote));
    }
    return true;
}

void set_worker_deadline(std::uint64_t id,
                         std::optional<std::chrono::steady_clock::time_point> deadline) {
    collector& c = the_collector();
    const std::lock_guard guard(c.lock);
    const auto found = c.workers.find(id);
    if (found != c.workers.end()) {
        found->second.deadline = deadline;
    }
}

void release_worker(std::uint64_t id) {
    collector& c = the_collector();
    const std::lock_guard guard(c.lock);
    const auto found = c.workers.find(id);
    if (found != c.workers.end()) {
        close_quietly(found->second.request_fd);
        found->second.request_fd = -1;
    }
}

void end_worker(std::uint64_t id) {
    collector& c = the_collector();
    const std::lock_guard guard(c.lock);
    send_to_server(c, op::end_one, id);
}

void end_all_workers() {
    collector& c = the_collector();
    const std::lock_guard guard(c.lock);
    send_to_server(c, op::end_all, 0);
}

}  // namespace vesk_test::platform
