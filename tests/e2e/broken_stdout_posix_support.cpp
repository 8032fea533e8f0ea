// Starting a program with a closed standard output, or one whose reader goes away.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <utility>

#include "e2e/harness.hpp"
#include "platform/process/process.hpp"

namespace e2e {

namespace {

// Closes one descriptor when it goes out of scope; -1 means it holds none. It can be neither
// copied nor moved, so no two owners close the same number. Functions can still return a pipe_pair
// because the pair is built directly in the caller's object.
class fd_owner {
  public:
    fd_owner() = default;
    explicit fd_owner(int fd) : fd_(fd) {}
    fd_owner(const fd_owner&) = delete;
    fd_owner& operator=(const fd_owner&) = delete;
    ~fd_owner() { reset(); }
    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = -1;
    }

  private:
    int fd_ = -1;
};

struct pipe_pair {
    fd_owner read;
    fd_owner write;
};

pipe_pair make_pipe() {
    int fds[2];
    // Close-on-exec keeps the original ends out of the started program, which gets only the copies
    // dup2 makes on 1 and 2. Otherwise it would hold a read end of its own output pipe, and the
    // reader would never be gone.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe2 failed");
    }
    return pipe_pair{fd_owner(fds[0]), fd_owner(fds[1])};
}

// Blocks until every write end is closed, so the caller must drop its own first. An interrupted
// read is retried; any other error ends the loop with the bytes read so far.
std::string read_to_end(int fd) {
    std::string bytes;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return bytes;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

// The pointers lead into the given strings, which must outlive the result and stay unchanged. The
// closing null marks the end of the list for posix_spawn.
std::vector<char*> c_strings(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (std::string& text : texts) {
        out.push_back(text.data());
    }
    out.push_back(nullptr);
    return out;
}

// Spawn attributes and file actions, destroyed on scope exit.
struct spawn_setup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    spawn_setup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attr);
    }
    ~spawn_setup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
    spawn_setup(const spawn_setup&) = delete;
    spawn_setup& operator=(const spawn_setup&) = delete;
};

}  // namespace

outcome run_with_broken_stdout(std::string_view program, const std::vector<std::string>& args,
                               const env_list& env, stdout_fault fault) {
    pipe_pair err = make_pipe();
    // For the closed case both ends stay at -1, and the later resets do nothing.
    pipe_pair out = fault == stdout_fault::reader_gone ? make_pipe() : pipe_pair{};
    spawn_setup setup;
    posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
    if (fault == stdout_fault::closed) {
        posix_spawn_file_actions_addclose(&setup.actions, 1);
    } else {
        posix_spawn_file_actions_adddup2(&setup.actions, out.write.get(), 1);
    }
    posix_spawn_file_actions_adddup2(&setup.actions, err.write.get(), 2);
    // The program starts with SIGPIPE's default action, which would kill it on
    // a write to a pipe without reader unless it guards against that itself.
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    posix_spawnattr_setsigdefault(&setup.attr, &pipe_signal);
    // The signal set above has no effect without this flag.
    posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGDEF);

    std::vector<std::string> argv_texts{bin_path(program)};
    argv_texts.insert(argv_texts.end(), args.begin(), args.end());
    std::vector<std::string> env_texts = vesk_test::platform::child_environment(env);
    std::vector<char*> argv = c_strings(argv_texts);
    std::vector<char*> envp = c_strings(env_texts);
    pid_t pid = 0;
    // posix_spawn returns the error number itself, so the result is tested against 0 and not -1.
    if (const int rc = ::posix_spawn(&pid, argv_texts[0].c_str(), &setup.actions, &setup.attr,
                                     argv.data(), envp.data());
        rc != 0) {
        throw std::runtime_error("cannot start " + argv_texts[0]);
    }
    // While this process holds a write end, read_to_end cannot see the end of the pipe and would
    // wait forever.
    err.write.reset();
    out.write.reset();
    if (fault == stdout_fault::reader_gone) {
        char first = 0;
        // Waiting for the first byte means the program has begun writing before its reader goes.
        // If it exits without writing, read returns 0 and the loop ends as well.
        while (::read(out.read.get(), &first, 1) < 0 && errno == EINTR) {
        }
        out.read.reset();
    }
    outcome result;
    // Errors are read before waiting: a program blocked on a full pipe would never exit.
    result.err = read_to_end(err.read.get());
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A death by signal is told apart as in a shell: SIGPIPE, 13, gives 141.
    result.code = WIFSIGNALED(status) ? static_cast<std::uint32_t>(128 + WTERMSIG(status))
                                      : static_cast<std::uint32_t>(WEXITSTATUS(status));
    return result;
}

}  // namespace e2e
