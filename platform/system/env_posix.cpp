#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <thread>

#include "platform/system/env.hpp"
#include "platform/system/text.hpp"

extern char** environ;

namespace vesk_test::platform {

std::optional<std::string> env_var(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr || !is_valid_utf8(value)) {
        return std::nullopt;
    }
    return std::string(value);
}

std::vector<std::string> env_names() {
    std::vector<std::string> names;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string_view text(*entry);
        const auto eq = text.find('=');
        if (eq != std::string_view::npos && is_valid_utf8(text)) {
            names.emplace_back(text.substr(0, eq));
        }
    }
    return names;
}

bool same_env_name(std::string_view a, std::string_view b) { return a == b; }

std::optional<std::vector<std::string>> process_arguments(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) {
        if (!is_valid_utf8(argv[i])) {
            return std::nullopt;
        }
        args.emplace_back(argv[i]);
    }
    return args;
}

std::string current_exe_path() {
    char buffer[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buffer) {
        return {};
    }
    return std::string(buffer, static_cast<std::size_t>(n));
}

std::string parent_path(std::string_view path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string_view::npos) {
        return {};
    }
    return std::string(path.substr(0, slash == 0 ? 1 : slash));
}

std::string file_name(std::string_view path) {
    const auto slash = path.find_last_of('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string join_path(std::string_view base, std::string_view name) {
    std::string out(base);
    if (!out.empty() && out.back() != '/') {
        out += '/';
    }
    out += name;
    return out;
}

std::string_view exe_suffix() { return ""; }

unsigned logical_processors() { return std::thread::hardware_concurrency(); }

bool stdout_is_terminal() { return isatty(1) == 1; }

namespace {

// Takes SIGPIPE and does nothing: the write that raised it fails with EPIPE.
extern "C" void on_broken_pipe(int) {}

}  // namespace

void init_process_streams() {
    // A closed or broken standard output must give a write error, never a
    // signal. A handler rather than an ignored disposition: exec resets a
    // handler to the default, while an ignored SIGPIPE would be inherited by
    // every program a case starts by itself (popen, system), which then
    // could not be ended by a closed pipe.
    struct sigaction quiet {};
    quiet.sa_handler = on_broken_pipe;
    quiet.sa_flags = SA_RESTART;
    sigemptyset(&quiet.sa_mask);
    sigaction(SIGPIPE, &quiet, nullptr);
    // A parent that ignores SIGCHLD would have the kernel reap our children
    // itself, and waiting for one would fail with ECHILD.
    signal(SIGCHLD, SIG_DFL);
    // A standard descriptor the process was started without would go to the
    // next file or pipe we open, and the report would be written into that.
    // Hold each such number with /dev/null opened for reading only: reading
    // gives an end of file and writing fails as on a closed descriptor. Going
    // in order, each open takes the lowest free number, the one being filled.
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            const int holder = ::open("/dev/null", O_RDONLY);
            if (holder >= 0 && holder != fd) {
                ::close(holder);
            }
        }
    }
}

}  // namespace vesk_test::platform
