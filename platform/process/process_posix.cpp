#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "platform/process/process.hpp"
#include "platform/process/spawn_posix.hpp"
#include "platform/system/deadline.hpp"
#include "platform/system/fd_posix.hpp"

extern char** environ;

namespace vesk_test::platform {

std::vector<std::string> merge_environment(
    std::vector<std::string> inherited,
    const std::vector<std::pair<std::string, std::string>>& changes);
bool append_or_release(std::string& into, std::string_view bytes);
error output_too_large(bool out_fits, bool err_fits);

namespace {

// SIGPIPE blocked on the calling thread for as long as this lives: a child
// that exits without reading its input must give our write EPIPE, never a
// signal that ends the whole process, whatever the process's disposition is.
// A SIGPIPE our writes raised is taken back before the mask is restored.
class broken_pipe_quiet {
  public:
    broken_pipe_quiet() {
        sigset_t pipe_only;
        sigemptyset(&pipe_only);
        sigaddset(&pipe_only, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_only, &previous_);
        sigset_t pending;
        sigpending(&pending);
        was_pending_ = sigismember(&pending, SIGPIPE) == 1;
    }
    ~broken_pipe_quiet() {
        if (raised_ && !was_pending_) {
            sigset_t pipe_only;
            sigemptyset(&pipe_only);
            sigaddset(&pipe_only, SIGPIPE);
            const timespec now{0, 0};
            while (::sigtimedwait(&pipe_only, nullptr, &now) < 0 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    broken_pipe_quiet(const broken_pipe_quiet&) = delete;
    broken_pipe_quiet& operator=(const broken_pipe_quiet&) = delete;
    void note_raised() { raised_ = true; }

  private:
    sigset_t previous_{};
    bool was_pending_ = false;
    bool raised_ = false;
};

// One output stream of the child, read until its end. A stream whose
// reading fails counts as empty; when the bytes no longer fit in memory, the
// rest is read and thrown away (so the child never blocks on a full pipe)
// and `fits` turns false.
struct output_stream {
    fd_owner fd;
    std::string* into = nullptr;
    bool fits = true;

    // Reads what is there, and closes the stream at its end.
    void read_some(char* buffer, std::size_t size) {
        const ssize_t n = ::read(fd.get(), buffer, size);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            return;
        }
        if (n <= 0) {
            if (n < 0) {
                into->clear();
            }
            fd.reset();
            return;
        }
        if (fits &&
            !append_or_release(*into, std::string_view(buffer, static_cast<std::size_t>(n)))) {
            fits = false;
        }
    }
};

// The child's input, written as the pipe takes it; it closes once it is all
// written or the child can no longer read it.
struct input_stream {
    fd_owner fd;
    std::string_view left;

    void write_some(broken_pipe_quiet& quiet) {
        const ssize_t n = ::write(fd.get(), left.data(), left.size());
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            return;
        }
        if (n < 0) {
            if (errno == EPIPE) {
                quiet.note_raised();
            }
            fd.reset();
            return;
        }
        left.remove_prefix(static_cast<std::size_t>(n));
        if (left.empty()) {
            fd.reset();
        }
    }
};

// A moment after which the child is ended, or none.
struct deadline {
    bool set = false;
    std::chrono::steady_clock::time_point at{};
};

int poll_timeout(const deadline& limit) {
    if (!limit.set) {
        return -1;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        limit.at - std::chrono::steady_clock::now());
    // One millisecond more, so that a wake-up never comes just before the limit.
    return static_cast<int>(std::clamp<std::int64_t>(left.count() + 1, 0, INT_MAX));
}

// How long the pipes are still served once the child has exited and nothing
// it started is left: what holds them then is no part of its tree (a process
// the program forked on another thread meanwhile, which inherited every
// descriptor), and keeps no one waiting longer than this.
constexpr std::chrono::milliseconds drain_grace{500};

// How often the loop looks whether the child's tree is gone.
constexpr std::chrono::milliseconds tree_check_interval{100};

// Feeds the input and drains both outputs as the pipes allow, on this
// thread, until the outputs have ended and the input is written (or can no
// longer be), or until the child's tree has been gone for `drain_grace`:
// the child never blocks on a full pipe while we wait on another, and no
// helper thread is needed. True when the limit came first.
result<bool> exchange_until_closed(input_stream& input, output_stream (&streams)[2],
                                   const deadline& limit, const running_child& child) {
    broken_pipe_quiet quiet;
    char buffer[65536];
    // When the child's tree was first seen gone; max() while it is not.
    constexpr auto not_gone = std::chrono::steady_clock::time_point::max();
    auto gone_since = not_gone;
    auto next_check = std::chrono::steady_clock::now() + tree_check_interval;
    for (;;) {
        pollfd watched[3];
        output_stream* owners[3] = {nullptr, nullptr, nullptr};
        nfds_t count = 0;
        for (output_stream& stream : streams) {
            if (stream.fd.get() >= 0) {
                owners[count] = &stream;
                watched[count++] = pollfd{stream.fd.get(), POLLIN, 0};
            }
        }
        if (input.fd.get() >= 0) {
            watched[count++] = pollfd{input.fd.get(), POLLOUT, 0};
        }
        if (count == 0) {
            return false;
        }
        const auto to_check = std::chrono::duration_cast<std::chrono::milliseconds>(
            next_check - std::chrono::steady_clock::now());
        const int wait_ms =
            static_cast<int>(std::clamp<std::int64_t>(to_check.count() + 1, 0, 1000));
        const int limit_ms = poll_timeout(limit);
        const int ready =
            ::poll(watched, count, limit_ms < 0 ? wait_ms : std::min(limit_ms, wait_ms));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready < 0) {
            return last_os_error();
        }
        const auto now = std::chrono::steady_clock::now();
        // The clock is read on every round, not only when poll times out:
        // a child that keeps a pipe busy must not outrun its limit.
        if (limit.set && now >= limit.at) {
            return true;
        }
        if (now >= next_check) {
            next_check = now + tree_check_interval;
            if (!child.tree_gone()) {
                gone_since = not_gone;
            } else if (gone_since == not_gone) {
                gone_since = now;
            } else if (now - gone_since >= drain_grace) {
                return false;
            }
        }
        for (nfds_t i = 0; i < count; ++i) {
            if (watched[i].revents == 0) {
                continue;
            }
            if (owners[i] != nullptr) {
                owners[i]->read_some(buffer, sizeof buffer);
            } else {
                input.write_some(quiet);
            }
        }
    }
}

}  // namespace

std::vector<std::string> child_environment(
    const std::vector<std::pair<std::string, std::string>>& changes) {
    std::vector<std::string> inherited;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        inherited.emplace_back(*entry);
    }
    return merge_environment(std::move(inherited), changes);
}

result<run_result> run_to_completion(const command& cmd) {
    auto in = make_pipe();
    auto out = make_pipe();
    auto err = make_pipe();
    for (const auto* made : {&in, &out, &err}) {
        if (!*made) {
            return made->err();
        }
    }
    const result<pid_t> pid =
        spawn_child(cmd, in.value().read.get(), out.value().write.get(), err.value().write.get());
    in.value().read.reset();
    out.value().write.reset();
    err.value().write.reset();
    if (!pid) {
        return pid.err();
    }
    running_child child(pid.value());
    deadline limit;
    if (cmd.time_limit) {
        // A limit beyond what the clock can hold is never reached: none.
        if (const auto at = deadline_after(*cmd.time_limit)) {
            limit = {true, *at};
        }
    }

    run_result outcome;
    input_stream input{std::move(in.value().write), std::string_view()};
    if (cmd.stdin_bytes && !cmd.stdin_bytes->empty()) {
        input.left = *cmd.stdin_bytes;
        // Only our end: the child's end of the pipe stays blocking.
        if (::fcntl(input.fd.get(), F_SETFL, O_NONBLOCK) != 0) {
            input.fd.reset();
        }
    } else {
        input.fd.reset();
    }
    output_stream streams[2] = {{std::move(out.value().read), &outcome.out, true},
                                {std::move(err.value().read), &outcome.err, true}};
    const result<bool> exchanged = exchange_until_closed(input, streams, limit, child);
    if (!exchanged) {
        child.end_tree();
        (void)child.wait(std::nullopt);
        return exchanged.err();
    }
    const bool timed_out = exchanged.value();
    // Past the limit the child's whole tree is ended; what it wrote is not
    // wanted any more, and a process that still holds a pipe can keep no
    // one waiting.
    input.fd.reset();
    // Whether the child itself had exited by the limit (what it started
    // still held the pipes): the failure says so.
    const bool exited_by_limit = timed_out && child.has_exited();
    if (timed_out) {
        child.end_tree();
    }
    std::optional<std::chrono::milliseconds> left_of_limit;
    if (limit.set && !timed_out) {
        left_of_limit = std::max(std::chrono::milliseconds(0),
                                 std::chrono::duration_cast<std::chrono::milliseconds>(
                                     limit.at - std::chrono::steady_clock::now()));
    }
    const result<running_child::ending> ended = child.wait(left_of_limit);
    if (!ended) {
        return ended.err();
    }
    if (exited_by_limit) {
        return time_limit_error(*cmd.time_limit, ended.value().exit_code);
    }
    if (timed_out || ended.value().timed_out) {
        return time_limit_error(*cmd.time_limit);
    }
    if (!streams[0].fits || !streams[1].fits) {
        return output_too_large(streams[0].fits, streams[1].fits);
    }
    outcome.exit_code = ended.value().exit_code;
    return outcome;
}

}  // namespace vesk_test::platform
