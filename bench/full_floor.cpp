// The full floor of the intake run: the least work that does the same job
// as its three cases, all three at once. Per case it starts a thread with
// the case stack size (2 MiB), named after the case; the thread makes a
// fresh home (".tmp" and six random characters, under TMPDIR or /tmp),
// writes into it what the intake fixture writes (.claude/settings.json,
// .claude/LIVE_AGENT_IDS.json, the zem directory, and the message file of
// the case that passes one), starts vesk with the case's arguments and
// environment on three pipes (standard input, output and error), feeds the
// input, reads both outputs to their end, waits for vesk, judges its status
// and standard error as the case does, and removes the home. The main
// thread joins the three. No runner: no options, report, capture, watchers
// or registries.
//   bench_full_floor VESK
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "vesk_environment.hpp"

namespace {

using bench::environment_for;
using bench::pointers;

constexpr std::size_t case_stack_size = 2 * 1024 * 1024;

struct intake_case {
    const char* name;
    std::vector<std::string> args;
    // Written to vesk's standard input; empty closes it at once.
    std::string input;
    // The home's message file, named in the arguments as {msg}; empty: none.
    std::string message;
    bool accepted;
    std::string vesk;
    bool passed = false;
};

std::string temp_base() {
    const char* dir = std::getenv("TMPDIR");
    return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

// A new directory named ".tmp" and six random characters under the base.
std::string make_home() {
    static constexpr char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    const std::string base = temp_base();
    for (int attempt = 0; attempt < 16; ++attempt) {
        unsigned char bytes[6];
        if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
            return {};
        }
        std::string path = base + "/.tmp";
        for (const unsigned char byte : bytes) {
            path += alphabet[byte % (sizeof alphabet - 1)];
        }
        if (::mkdir(path.c_str(), 0777) == 0) {
            return path;
        }
        if (errno != EEXIST) {
            return {};
        }
    }
    return {};
}

bool write_file(const std::string& path, const std::string& text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        return false;
    }
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    return ::close(fd) == 0 && written;
}

// Removes the directory `name` under `parent_fd` and everything in it.
bool remove_tree(int parent_fd, const char* name) {
    const int fd = ::openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        ::close(fd);
        return false;
    }
    bool removed = true;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string child = entry->d_name;
        if (child == "." || child == "..") {
            continue;
        }
        if (entry->d_type == DT_DIR) {
            removed = remove_tree(fd, child.c_str()) && removed;
        } else {
            removed = ::unlinkat(fd, child.c_str(), 0) == 0 && removed;
        }
    }
    ::closedir(dir);
    return ::unlinkat(parent_fd, name, AT_REMOVEDIR) == 0 && removed;
}

// The fixture's home: its two files under .claude and the zem directory.
bool prepare_home(const std::string& home, const std::string& vesk) {
    const std::string settings =
        R"({"env":{"VESK":")" + vesk + R"(","LIVE":")" + vesk + R"( live"},"hooks":{}})";
    return ::mkdir((home + "/.claude").c_str(), 0777) == 0 &&
           write_file(home + "/.claude/settings.json", settings) &&
           write_file(home + "/.claude/LIVE_AGENT_IDS.json", R"({"ids":[],"last_used":""})") &&
           ::mkdir((home + "/zem").c_str(), 0777) == 0;
}

struct vesk_run {
    int status = -1;
    std::string err;
};

// vesk on three pipes: its input written as the pipe takes it, both outputs
// read to their end, then waited for.
bool run_vesk(intake_case& c, const std::string& home, vesk_run& run) {
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 ||
        ::pipe2(err, O_CLOEXEC) != 0) {
        return false;
    }
    std::vector<std::string> argv_texts{c.vesk};
    for (const std::string& arg : c.args) {
        argv_texts.push_back(arg == "{msg}" ? home + "/msg.txt" : arg);
    }
    std::vector<std::string> env_texts = environment_for(home);
    auto argv = pointers(argv_texts);
    auto envp = pointers(env_texts);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    // SIGPIPE, ignored here, is vesk's at its default.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int failed =
        posix_spawn(&pid, c.vesk.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    if (failed != 0) {
        ::close(in[1]);
        ::close(out[0]);
        ::close(err[0]);
        return false;
    }
    int input_fd = in[1];
    std::size_t written = 0;
    if (c.input.empty()) {
        ::close(input_fd);
        input_fd = -1;
    } else {
        ::fcntl(input_fd, F_SETFL, O_NONBLOCK);
    }
    int outputs[2] = {out[0], err[0]};
    std::string out_text;
    std::string* into[2] = {&out_text, &run.err};
    char buffer[65536];
    while (outputs[0] >= 0 || outputs[1] >= 0 || input_fd >= 0) {
        pollfd watched[3];
        int owner[3];
        nfds_t count = 0;
        for (int i = 0; i < 2; ++i) {
            if (outputs[i] >= 0) {
                owner[count] = i;
                watched[count++] = pollfd{outputs[i], POLLIN, 0};
            }
        }
        if (input_fd >= 0) {
            owner[count] = 2;
            watched[count++] = pollfd{input_fd, POLLOUT, 0};
        }
        if (::poll(watched, count, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        for (nfds_t k = 0; k < count; ++k) {
            if (watched[k].revents == 0) {
                continue;
            }
            if (owner[k] == 2) {
                const ssize_t n =
                    ::write(input_fd, c.input.data() + written, c.input.size() - written);
                if (n > 0) {
                    written += static_cast<std::size_t>(n);
                }
                if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == c.input.size()) {
                    ::close(input_fd);
                    input_fd = -1;
                }
                continue;
            }
            const int i = owner[k];
            const ssize_t n = ::read(outputs[i], buffer, sizeof buffer);
            if (n > 0) {
                into[i]->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                ::close(outputs[i]);
                outputs[i] = -1;
            }
        }
    }
    return ::waitpid(pid, &run.status, 0) == pid;
}

void* case_thread(void* raw) {
    auto& c = *static_cast<intake_case*>(raw);
    pthread_setname_np(pthread_self(), std::string(c.name).substr(0, 15).c_str());
    const std::string home = make_home();
    if (home.empty()) {
        return nullptr;
    }
    vesk_run run;
    const bool ran = prepare_home(home, c.vesk) &&
                     (c.message.empty() || write_file(home + "/msg.txt", c.message)) &&
                     run_vesk(c, home, run);
    const bool exited = ran && WIFEXITED(run.status);
    if (c.accepted) {
        c.passed = exited && WEXITSTATUS(run.status) == 0 &&
                   run.err.find("NEW-ALARM-SCHEDULED") != std::string::npos;
    } else {
        c.passed = exited && WEXITSTATUS(run.status) != 0 &&
                   (run.err.find("MSYS-mangled") != std::string::npos ||
                    run.err.find("NEW-ALARM-INVALID") != std::string::npos);
    }
    const std::size_t slash = home.rfind('/');
    const std::string parent = slash == 0 ? "/" : home.substr(0, slash);
    const int parent_fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool removed = parent_fd >= 0 && remove_tree(parent_fd, home.c_str() + slash + 1);
    if (parent_fd >= 0) {
        ::close(parent_fd);
    }
    c.passed = c.passed && removed;
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_full_floor VESK\n");
        return 2;
    }
    const std::string vesk = argv[1];
    intake_case cases[] = {
        {"message_file_body_accepted",
         {"new-alarm", "test-id", "+1h", "--message-file", "{msg}"},
         "",
         "reminder from file\n",
         true,
         vesk},
        {"positional_mangled_body_rejected",
         {"new-alarm", "test-id", "+1h", "--", "C:/Program Files/Git/zub-plan-phase 19"},
         "",
         "",
         false,
         vesk},
        {"stdin_body_accepted",
         {"new-alarm", "test-id", "+1h"},
         "stdin reminder body",
         "",
         true,
         vesk},
    };
    // A child that stops reading its input gives the write EPIPE, not a signal.
    signal(SIGPIPE, SIG_IGN);
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, case_stack_size);
    pthread_t threads[3];
    bool started[3] = {false, false, false};
    for (int i = 0; i < 3; ++i) {
        started[i] = pthread_create(&threads[i], &attributes, case_thread, &cases[i]) == 0;
    }
    pthread_attr_destroy(&attributes);
    int failures = 0;
    for (int i = 0; i < 3; ++i) {
        if (!started[i] || pthread_join(threads[i], nullptr) != 0 || !cases[i].passed) {
            std::fprintf(stderr, "bench_full_floor: %s failed\n", cases[i].name);
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
