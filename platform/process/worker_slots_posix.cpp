#include "platform/process/worker_slots_posix.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>

#include "platform/process/fork_server_posix.hpp"
#include "platform/system/process_end.hpp"

namespace vesk_test::platform {

namespace {

// A server's ends of its slot's channels.
struct server_ends {
    int requests = -1;
    int records = -1;
    int output = -1;
    int answers = -1;
    int orders = -1;
};

// Reads what is there now, never waiting: the channel may be one that
// blocks (the request channel, whose worker waits on it).
void drain(int fd) {
    char drained[512];
    pollfd readable{fd, POLLIN, 0};
    while (::poll(&readable, 1, 0) > 0 && (readable.revents & POLLIN) != 0 &&
           ::read(fd, drained, sizeof drained) > 0) {
    }
}

void write_fully(int fd, const void* data, std::size_t size) {
    const char* at = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t wrote = ::write(fd, at, size);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            return;
        }
        at += wrote;
        size -= static_cast<std::size_t>(wrote);
    }
}

// In a newly forked worker: what it keeps of its server, and what it is.
[[noreturn]] void run_worker(const server_ends& ends, bool capture, slot_worker_main main,
                             std::uint64_t generation) {
    for (const int stop_signal : {SIGCHLD, SIGINT, SIGTERM, SIGHUP}) {
        ::signal(stop_signal, SIG_DFL);
    }
    forget_child_ends();
    close_quietly(ends.answers);
    close_quietly(ends.orders);
    // A group of its own, so that its tree can be ended as one and a Ctrl-C
    // at the terminal reaches the runner only, which ends it.
    (void)::setpgid(0, 0);
    (void)::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (capture) {
        (void)::dup2(ends.output, STDOUT_FILENO);
        (void)::dup2(ends.output, STDERR_FILENO);
        // Written as it comes, so that what printf writes and what the
        // streams and started programs write keep their order.
        std::setvbuf(stdout, nullptr, _IONBF, 0);
    }
    close_quietly(ends.output);
    main(ends.requests, ends.records, generation);
    _exit(0);
}

pid_t fork_worker(const server_ends& ends, bool capture, slot_worker_main main,
                  std::uint64_t generation) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        run_worker(ends, capture, main, generation);
    }
    return pid;
}

// The server's loop: a worker always runs; when it ends, what it left goes,
// requests it never read are dropped, the runner is told, and the next one
// is forked. Orders end the running worker; their end of file ends all.
[[noreturn]] void serve(const server_ends& ends, bool capture, slot_worker_main main) {
    const int child_ends = start_serving();
    std::uint64_t generation = 1;
    pid_t worker = fork_worker(ends, capture, main, generation);
    bool open = true;
    bool more = true;
    bool fork_failed = false;
    for (;;) {
        if (worker < 0) {
            if (!open || !more) {
                end_at_once(0);
            }
            if (fork_failed) {
                const slot_answer answer{generation, 127 << 8};
                write_fully(ends.answers, &answer, sizeof answer);
                ++generation;
            }
            worker = fork_worker(ends, capture, main, generation);
            fork_failed = worker < 0;
        }
        std::array<pollfd, 2> watched{pollfd{child_ends, POLLIN, 0},
                                      pollfd{open ? ends.orders : -1, POLLIN, 0}};
        // A fork that failed is tried again a little later.
        if (::poll(watched.data(), watched.size(), fork_failed ? 100 : -1) < 0 && errno != EINTR) {
            end_at_once(1);
        }
        if ((watched[0].revents & POLLIN) != 0) {
            drain(child_ends);
        }
        int status = 0;
        pid_t ended = 0;
        while ((ended = ::waitpid(-1, &status, WNOHANG)) > 0) {
            if (ended != worker) {
                continue;
            }
            // What it left in its group goes with it; what it left outside
            // the group is the runner's now (the runner adopts orphans).
            (void)::kill(-worker, SIGKILL);
            drain(ends.requests);
            const slot_answer answer{generation, status};
            write_fully(ends.answers, &answer, sizeof answer);
            worker = -1;
            ++generation;
        }
        if (!open || (watched[1].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
            continue;
        }
        for (;;) {
            slot_order order{};
            const ssize_t got = ::read(ends.orders, &order, sizeof order);
            if (got == static_cast<ssize_t>(sizeof order)) {
                if (order.generation == 0) {
                    more = false;
                } else if (order.generation == generation && worker > 0) {
                    end_group_and_tree(worker);
                }
                continue;
            }
            if (got < 0 && (errno == EINTR)) {
                continue;
            }
            if (got == 0 || (got < 0 && errno != EAGAIN)) {
                // The runner is done, or gone: its worker goes with it.
                open = false;
                if (worker > 0) {
                    end_group_and_tree(worker);
                }
            }
            break;
        }
    }
}

bool make_pipe(int (&ends)[2], bool read_nonblocking) {
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        ends[0] = ends[1] = -1;
        return false;
    }
    if (read_nonblocking) {
        (void)::fcntl(ends[0], F_SETFL, O_NONBLOCK);
    }
    return true;
}

// A slot's channels, both ends of each.
struct slot_pipes {
    server_ends server;
    slot_channels runner;
};

bool make_slot(slot_pipes& made, bool capture) {
    // The request channel's reading end is the server's and its workers':
    // the worker waits on it, and the server drops what a dead worker left
    // without waiting.
    int requests[2] = {-1, -1};
    int records[2] = {-1, -1};
    int output[2] = {-1, -1};
    int answers[2] = {-1, -1};
    int orders[2] = {-1, -1};
    const bool piped = make_pipe(requests, false) && make_pipe(records, true) &&
                       (!capture || make_pipe(output, true)) && make_pipe(answers, true) &&
                       make_pipe(orders, true);
    made.server = server_ends{requests[0], records[1], output[1], answers[1], orders[0]};
    made.runner = slot_channels{requests[1], records[0], output[0], answers[0], orders[1]};
    return piped;
}

void close_server_ends(const server_ends& ends) {
    for (const int fd : {ends.requests, ends.records, ends.output, ends.answers, ends.orders}) {
        close_quietly(fd);
    }
}

void close_runner_ends(const slot_channels& ends) {
    for (const int fd : {ends.requests, ends.records, ends.output, ends.answers, ends.orders}) {
        close_quietly(fd);
    }
}

// The helper: forks every slot's server, each keeping its own slot's ends
// only, then waits until all have ended.
[[noreturn]] void run_helper(const std::vector<slot_pipes>& slots, bool capture,
                             slot_worker_main main) {
    (void)::prctl(PR_SET_PDEATHSIG, SIGKILL);
    for (const int stop_signal : {SIGINT, SIGTERM, SIGHUP}) {
        ::signal(stop_signal, SIG_IGN);
    }
    for (const slot_pipes& slot : slots) {
        close_runner_ends(slot.runner);
    }
    for (std::size_t i = 0; i < slots.size(); ++i) {
        if (::fork() == 0) {
            for (std::size_t j = 0; j < slots.size(); ++j) {
                if (j != i) {
                    close_server_ends(slots[j].server);
                }
            }
            serve(slots[i].server, capture, main);
        }
    }
    // A server that could not be forked: the runner sees its answers end.
    for (const slot_pipes& slot : slots) {
        close_server_ends(slot.server);
    }
    int status = 0;
    while (::wait(&status) > 0 || errno == EINTR) {
    }
    end_at_once(0);
}

}  // namespace

slot_start start_slots(std::size_t count, bool capture, slot_worker_main main) {
    slot_start started;
    std::vector<slot_pipes> slots;
    for (std::size_t i = 0; i < count; ++i) {
        slot_pipes made;
        if (!make_slot(made, capture)) {
            close_server_ends(made.server);
            close_runner_ends(made.runner);
            break;
        }
        slots.push_back(made);
    }
    const pid_t helper = slots.empty() ? -1 : ::fork();
    if (helper == 0) {
        run_helper(slots, capture, main);
    }
    for (const slot_pipes& slot : slots) {
        close_server_ends(slot.server);
        if (helper < 0) {
            close_runner_ends(slot.runner);
        } else {
            started.slots.push_back(slot.runner);
        }
    }
    started.helper = helper;
    return started;
}

}  // namespace vesk_test::platform
