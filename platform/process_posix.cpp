#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "platform/fd_posix.hpp"
#include "platform/process.hpp"
#include "platform/spawn_posix.hpp"

extern char** environ;

namespace platform {

std::vector<std::string> merge_environment(
    const std::vector<std::string>& inherited,
    const std::vector<std::pair<std::string, std::string>>& changes);
bool append_or_release(std::string& into, std::string_view bytes);
error output_too_large(bool out_fits, bool err_fits);

namespace {

// A file descriptor closed when it goes out of scope.
class fd_owner {
public:
    fd_owner() = default;
    explicit fd_owner(int fd) : fd_(fd) {}
    fd_owner(fd_owner&& other) noexcept : fd_(other.release()) {}
    fd_owner& operator=(fd_owner&& other) noexcept {
        reset(other.release());
        return *this;
    }
    ~fd_owner() { reset(); }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    void reset(int fd = -1) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

struct pipe_ends {
    fd_owner read;
    fd_owner write;
};

result<pipe_ends> make_pipe() {
    int fds[2];
    // Close-on-exec from birth: a child started by a parallel case never
    // inherits another case's pipe ends.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return last_os_error();
    }
    return pipe_ends{fd_owner(fds[0]), fd_owner(fds[1])};
}

void write_all_ignoring_errors(int fd, const std::string& bytes) {
    // A child that exits without reading must give this thread EPIPE, never
    // a SIGPIPE that ends the whole process; the signal stays blocked (and is
    // dropped with the thread) whatever the process's disposition is.
    sigset_t pipe_only;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_only, nullptr);
    (void)write_all_fd(fd, bytes);
}

// Reads to the end; a stream whose reading fails counts as empty. When the
// bytes no longer fit in memory, the rest is read and thrown away (so the
// child never blocks on a full pipe) and false is returned.
bool read_all(int fd, std::string& into) {
    char buffer[65536];
    bool fits = true;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            into.clear();
            return fits;
        }
        if (n == 0) {
            return fits;
        }
        if (fits &&
            !append_or_release(into, std::string_view(buffer, static_cast<std::size_t>(n)))) {
            fits = false;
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
    return merge_environment(inherited, changes);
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

    run_result outcome;
    bool out_fits = true;
    bool err_fits = true;
    fd_owner input = std::move(in.value().write);
    std::thread writer;
    std::thread out_reader;
    std::thread err_reader;
    try {
        if (cmd.stdin_bytes) {
            writer = std::thread([&input, &cmd] {
                write_all_ignoring_errors(input.get(), *cmd.stdin_bytes);
                input.reset();
            });
        }
        const int out_fd = out.value().read.get();
        const int err_fd = err.value().read.get();
        out_reader = std::thread(
            [out_fd, &outcome, &out_fits] { out_fits = read_all(out_fd, outcome.out); });
        err_reader = std::thread(
            [err_fd, &outcome, &err_fits] { err_fits = read_all(err_fd, outcome.err); });
    } catch (const std::system_error& e) {
        // No helper thread: stop the child rather than risk a pipe deadlock.
        // Its tree's death ends the threads already running (end of file,
        // broken pipe); only once they are joined are the descriptors they
        // use closed, so they never touch a number another case reopened.
        child.end_tree();
        for (std::thread* t : {&writer, &out_reader, &err_reader}) {
            if (t->joinable()) {
                t->join();
            }
        }
        (void)child.wait(std::nullopt);
        return os_error(e.code().value());
    }
    // The writer closes the input itself once it is written; without one the
    // input ends now. Waiting comes before joining the writer, so that a time
    // limit also ends a child that never reads its input.
    if (!writer.joinable()) {
        input.reset();
    }
    const result<running_child::ending> ended = child.wait(cmd.time_limit);
    if (writer.joinable()) {
        writer.join();
    }
    out_reader.join();
    err_reader.join();
    if (!ended) {
        return ended.err();
    }
    if (ended.value().timed_out) {
        return time_limit_error(*cmd.time_limit);
    }
    if (!out_fits || !err_fits) {
        return output_too_large(out_fits, err_fits);
    }
    outcome.exit_code = ended.value().exit_code;
    return outcome;
}

}  // namespace platform
