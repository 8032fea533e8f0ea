// A stand-in for vesk whose behaviour the tests set through environment variables:
//   FAKE_VESK_RECORD_DIR  write what it saw there: args.txt (each argument, then a NUL byte),
//                         stdin.bin, env.txt (HOME, USERPROFILE, ZEM_HOME, one per line),
//                         env_all.txt (every NAME=value in environment order, each then a NUL),
//                         settings.json, agent_ids.json, msg_file.bin (when --message-file)
//   FAKE_VESK_READ_STDIN  read standard input to its end first (any value)
//   FAKE_VESK_STDOUT      bytes to write to standard output (\n, \xHH escapes understood)
//   FAKE_VESK_STDERR      bytes to write to standard error (same escapes)
//   FAKE_VESK_CRT_STDOUT  bytes to write through the C runtime's stdout (same escapes), to
//                         show whether the stream is in binary mode
//   FAKE_VESK_FLOOD       write this many bytes to each of stdout and stderr, reading nothing
//   FAKE_VESK_LITTER      leave in $HOME a read-only file, a read-only directory and a
//                         directory tree 150 levels deep with a file at its bottom
//   FAKE_VESK_FLOOD_ONLY_WITH  flood only when one of the arguments is this text
//   FAKE_VESK_TRICKLE_MS  for this long, write to standard output one byte at a time without
//                         pause, so that its reader finds the pipe never empty
//   FAKE_VESK_SLEEP_MS    sleep this long before exiting
//   FAKE_VESK_SIGNAL      end by raising this signal (POSIX) / exit code 3 (Windows)
//   FAKE_VESK_EXIT        exit code (default 0), up to 4294967295 where the OS keeps 32 bits
//   FAKE_VESK_PID_DIR     first of all, create an empty file named after its process id there
//   FAKE_VESK_GRANDCHILD_MS  start a copy of itself that only sleeps this long (it inherits
//                         FAKE_VESK_PID_DIR, FAKE_VESK_DONE_DIR and its standard streams),
//                         then go on
//   FAKE_VESK_DONE_DIR    after the sleep, create an empty file named after its process id
//                         there: a process that was ended before has none
//   FAKE_VESK_ONLY_WITH_ARG  when no argument is exactly this, ignore every variable above:
//                         wait until FAKE_VESK_PID_DIR holds FAKE_VESK_AWAIT_PIDS files (when
//                         set, for up to 20 s), then run FAKE_VESK_DELEGATE (when set) with the
//                         same arguments and input and pass its output and exit code on, or
//                         else exit with code 0 without any output
// POSIX-only behaviours, for what a tool may do to its process group, its session and its home:
//   FAKE_VESK_JOIN_PARENT_GROUP  first of all, leave its own process group for its parent's
//                         (as a shell or launcher calling setpgid may)
//   FAKE_VESK_SESSION_HELPER_MS  start a copy of itself in a session of its own (setsid) that
//                         only sleeps this long, its standard streams on /dev/null; it inherits
//                         FAKE_VESK_PID_DIR and FAKE_VESK_DONE_DIR
//   FAKE_VESK_SESSION_HELPER_DETACHED  with the above, the copy daemonises: it forks, its
//                         parent exits at once, and only the orphaned child sleeps
//   FAKE_VESK_GROUP_HELPER_MS  the same copy, but left in vesk's own process group and session
//   FAKE_VESK_DEEP_TREE   leave in $HOME a directory tree this many levels deep (made relative
//                         to each parent, so that no path length limits it)
//   FAKE_VESK_LOCKED_TREE leave in $HOME directories its owner cannot change or list: a tree
//                         made read-only throughout (as `chmod -R a-w` does), a directory at
//                         mode 0300 and one at 0000, each with content
// Windows only (fake_vesk_win32.cpp), each done right after FAKE_VESK_PID_DIR:
//   FAKE_VESK_HOLD_FILE   keep this file open, without delete sharing, until exiting
//   FAKE_VESK_PIPE_HELPER_MS  start a copy of itself that holds our standard streams and
//                         only sleeps this long, then go on without waiting for it
//   FAKE_VESK_HOME_HELPER_MS  start a copy of itself that works in $HOME for this long
//                         (current directory there, $HOME\helper.lock held open) and holds
//                         none of our handles, then go on without waiting for it
// A helper keeps only FAKE_VESK_PID_DIR and FAKE_VESK_DONE_DIR of these settings.
// An argument that is not valid Unicode ends it at once with exit code 86.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <thread>
#include <vector>
#ifdef _WIN32
#include <windows.h>

#include "support/fake_vesk_win32.hpp"
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
extern char** environ;
#endif

#include "platform/files/fs.hpp"
#include "platform/process/process.hpp"
#include "platform/system/env.hpp"
#include "platform/terminal/stdio.hpp"

namespace {

std::string unescape(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            const char next = text[i + 1];
            if (next == 'n') {
                out += '\n';
                ++i;
                continue;
            }
            if (next == 'x' && i + 3 < text.size()) {
                out += static_cast<char>(std::stoi(text.substr(i + 2, 2), nullptr, 16));
                i += 3;
                continue;
            }
            if (next == '\\') {
                out += '\\';
                ++i;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

std::string read_stdin() {
    std::string bytes;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) {
        bytes.append(buffer, n);
    }
    return bytes;
}

void record(const std::string& dir, const std::vector<std::string>& args,
            const std::string& input) {
    std::string joined;
    for (const std::string& arg : args) {
        joined += arg;
        joined += '\0';
    }
    (void)vesk_test::platform::write_file(vesk_test::platform::join_path(dir, "args.txt"), joined);
    (void)vesk_test::platform::write_file(vesk_test::platform::join_path(dir, "stdin.bin"), input);
    std::string env;
    for (const char* name : {"HOME", "USERPROFILE", "ZEM_HOME"}) {
        env +=
            std::string(name) + "=" + vesk_test::platform::env_var(name).value_or("<unset>") + "\n";
    }
    (void)vesk_test::platform::write_file(vesk_test::platform::join_path(dir, "env.txt"), env);
    std::string all;
    for (const std::string& name : vesk_test::platform::env_names()) {
        all += name + "=" + vesk_test::platform::env_var(name).value_or("");
        all += '\0';
    }
    (void)vesk_test::platform::write_file(vesk_test::platform::join_path(dir, "env_all.txt"), all);
    const std::string home = vesk_test::platform::env_var("HOME").value_or("");
    const std::string claude = vesk_test::platform::join_path(home, ".claude");
    if (auto settings = vesk_test::platform::read_file(
            vesk_test::platform::join_path(claude, "settings.json"))) {
        (void)vesk_test::platform::write_file(vesk_test::platform::join_path(dir, "settings.json"),
                                              settings.value());
    }
    if (auto ids = vesk_test::platform::read_file(
            vesk_test::platform::join_path(claude, "LIVE_AGENT_IDS.json"))) {
        (void)vesk_test::platform::write_file(vesk_test::platform::join_path(dir, "agent_ids.json"),
                                              ids.value());
    }
    const std::string zem = vesk_test::platform::env_var("ZEM_HOME").value_or("");
    (void)vesk_test::platform::write_file(
        vesk_test::platform::join_path(dir, "zem_exists.txt"),
        vesk_test::platform::read_file(zem).ok() ? "file" : "checked");
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == "--message-file") {
            if (auto msg = vesk_test::platform::read_file(args[i + 1])) {
                (void)vesk_test::platform::write_file(
                    vesk_test::platform::join_path(dir, "msg_file.bin"), msg.value());
            }
        }
    }
}

void make_read_only(const std::string& path) {
    std::error_code ignored;
    std::filesystem::permissions(vesk_test::platform::to_path(path),
                                 std::filesystem::perms::owner_write |
                                     std::filesystem::perms::group_write |
                                     std::filesystem::perms::others_write,
                                 std::filesystem::perm_options::remove, ignored);
}

// What a careless tool may leave in its home for the runner to clear away.
void litter(const std::string& home) {
    const std::string locked = vesk_test::platform::join_path(home, "read_only.txt");
    (void)vesk_test::platform::write_file(locked, "x");
    make_read_only(locked);
    const std::string locked_dir = vesk_test::platform::join_path(home, "read_only_dir");
    (void)vesk_test::platform::create_dir_all(locked_dir);
    make_read_only(locked_dir);
    std::string deep = vesk_test::platform::join_path(home, "deep");
    for (int level = 0; level < 150; ++level) {
        deep = vesk_test::platform::join_path(deep, "d123456");
    }
    (void)vesk_test::platform::create_dir_all(deep);
    (void)vesk_test::platform::write_file(vesk_test::platform::join_path(deep, "bottom.txt"), "x");
    make_read_only(vesk_test::platform::join_path(deep, "bottom.txt"));
}

std::string own_pid() {
#ifdef _WIN32
    return std::to_string(::GetCurrentProcessId());
#else
    return std::to_string(::getpid());
#endif
}

// Starts a copy of this program that only records its id and sleeps, and
// does not wait for it.
void start_grandchild(const std::string& self, const std::string& sleep_ms) {
#ifdef _WIN32
    for (const wchar_t* name :
         {L"FAKE_VESK_GRANDCHILD_MS", L"FAKE_VESK_ONLY_WITH_ARG", L"FAKE_VESK_RECORD_DIR"}) {
        ::SetEnvironmentVariableW(name, nullptr);
    }
    ::SetEnvironmentVariableW(L"FAKE_VESK_SLEEP_MS",
                              std::wstring(sleep_ms.begin(), sleep_ms.end()).c_str());
    wchar_t path[32768];
    ::GetModuleFileNameW(nullptr, path, 32768);
    std::wstring line = L"\"" + std::wstring(path) + L"\"";
    // Its standard streams are ours, as a tool's helper would hold them: the
    // pipes to the runner stay open while it lives.
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION info{};
    if (::CreateProcessW(path, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                         &info)) {
        ::CloseHandle(info.hThread);
        ::CloseHandle(info.hProcess);
    }
    (void)self;
#else
    for (const char* name :
         {"FAKE_VESK_GRANDCHILD_MS", "FAKE_VESK_ONLY_WITH_ARG", "FAKE_VESK_RECORD_DIR"}) {
        ::unsetenv(name);
    }
    ::setenv("FAKE_VESK_SLEEP_MS", sleep_ms.c_str(), 1);
    std::string program = self;
    char* argv[] = {program.data(), nullptr};
    pid_t pid = 0;
    ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ);
#endif
}

#ifndef _WIN32
// Starts a copy of this program that only sleeps, its standard streams on
// /dev/null, in a session of its own when `new_session` (after daemonising
// when `detached`), and does not wait for it.
void start_helper(const std::string& self, const std::string& sleep_ms, bool new_session,
                  bool detached) {
    // Its own environment: ours, without the behaviours meant for vesk alone.
    std::vector<std::string> texts;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        if (name == "FAKE_VESK_PID_DIR" || name == "FAKE_VESK_DONE_DIR" ||
            name.rfind("FAKE_VESK_", 0) != 0) {
            texts.push_back(text);
        }
    }
    texts.push_back("FAKE_VESK_SLEEP_MS=" + sleep_ms);
    if (detached) {
        texts.push_back("FAKE_VESK_DAEMONISE=1");
    }
    std::vector<char*> envp;
    for (std::string& text : texts) {
        envp.push_back(text.data());
    }
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (const int fd : {0, 1, 2}) {
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0);
    }
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (new_session) {
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    }
    std::string program = self;
    char* argv[] = {program.data(), nullptr};
    pid_t pid = 0;
    ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
}

// A directory tree `levels` deep under `dir`, each level made relative to
// its parent.
void deep_tree(const std::string& dir, long levels) {
    int current = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (long level = 0; level < levels && current >= 0; ++level) {
        ::mkdirat(current, "d", 0777);
        const int next = ::openat(current, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(current);
        current = next;
    }
    if (current >= 0) {
        ::close(::openat(current, "bottom.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
        ::close(current);
    }
}

// Directories that their owner can neither change nor (for some) list.
void locked_tree(const std::string& home) {
    using vesk_test::platform::join_path;
    const std::string cache = join_path(home, "module_cache");
    (void)vesk_test::platform::create_dir_all(join_path(cache, "pkg/v1/src"));
    (void)vesk_test::platform::write_file(join_path(cache, "pkg/v1/src/code.txt"), "x");
    (void)vesk_test::platform::write_file(join_path(cache, "pkg/v1/info.txt"), "x");
    for (const char* dir : {"pkg/v1/src", "pkg/v1", "pkg", ""}) {
        const std::string path = *dir == '\0' ? cache : join_path(cache, dir);
        ::chmod(path.c_str(), 0555);
    }
    for (const auto& [name, mode] : {std::pair<const char*, mode_t>{"unlistable", 0300},
                                     std::pair<const char*, mode_t>{"closed", 0000}}) {
        const std::string dir = join_path(home, name);
        (void)vesk_test::platform::create_dir_all(join_path(dir, "inner"));
        (void)vesk_test::platform::write_file(join_path(dir, "inner/file.txt"), "x");
        ::chmod(dir.c_str(), mode);
    }
}
#endif

void await_pids() {
    const auto dir = vesk_test::platform::env_var("FAKE_VESK_PID_DIR");
    const auto wanted = vesk_test::platform::env_var("FAKE_VESK_AWAIT_PIDS");
    if (!dir || !wanted) {
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        std::error_code ignored;
        const auto entries =
            std::filesystem::directory_iterator(vesk_test::platform::to_path(*dir), ignored);
        if (static_cast<std::size_t>(std::distance(begin(entries), end(entries))) >=
            std::stoul(*wanted)) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Runs the delegate with our arguments and input; its exit code.
int delegate(const std::string& program, const std::vector<std::string>& args) {
    vesk_test::platform::command cmd;
    cmd.program = program;
    cmd.args = args;
    cmd.stdin_bytes = read_stdin();
    const auto ran = vesk_test::platform::run_to_completion(cmd);
    if (!ran) {
        (void)vesk_test::platform::write_stderr("fake_vesk: cannot run the delegate: " +
                                                vesk_test::platform::debug_rendering(ran.err()) +
                                                "\n");
        return 87;
    }
    (void)vesk_test::platform::write_stdout(ran.value().out);
    (void)vesk_test::platform::write_stderr(ran.value().err);
    return static_cast<int>(ran.value().exit_code);
}

}  // namespace

int main(int argc, char** argv) {
    vesk_test::platform::init_process_streams();
    const auto args = vesk_test::platform::process_arguments(argc, argv);
    if (!args) {
        (void)vesk_test::platform::write_stderr("fake_vesk: an argument is not valid Unicode\n");
        return 86;
    }
    const std::vector<std::string> own_args(args->begin() + 1, args->end());
    if (const auto only = vesk_test::platform::env_var("FAKE_VESK_ONLY_WITH_ARG");
        only && std::find(own_args.begin(), own_args.end(), *only) == own_args.end()) {
        await_pids();
        if (const auto program = vesk_test::platform::env_var("FAKE_VESK_DELEGATE")) {
            return delegate(*program, own_args);
        }
        return 0;
    }
#ifndef _WIN32
    if (vesk_test::platform::env_var("FAKE_VESK_JOIN_PARENT_GROUP")) {
        ::setpgid(0, ::getpgid(::getppid()));
    }
    if (vesk_test::platform::env_var("FAKE_VESK_DAEMONISE")) {
        if (::fork() != 0) {
            ::_exit(0);
        }
        ::setsid();
    }
#endif
    if (const auto dir = vesk_test::platform::env_var("FAKE_VESK_PID_DIR")) {
        (void)vesk_test::platform::write_file(vesk_test::platform::join_path(*dir, own_pid()), "");
    }
#ifndef _WIN32
    if (const auto ms = vesk_test::platform::env_var("FAKE_VESK_SESSION_HELPER_MS")) {
        start_helper((*args)[0], *ms, true,
                     vesk_test::platform::env_var("FAKE_VESK_SESSION_HELPER_DETACHED").has_value());
    }
    if (const auto ms = vesk_test::platform::env_var("FAKE_VESK_GROUP_HELPER_MS")) {
        start_helper((*args)[0], *ms, false, false);
    }
#endif
#ifdef _WIN32
    if (const auto path = vesk_test::platform::env_var("FAKE_VESK_HOLD_FILE")) {
        fake_vesk::hold_file(*path);
    }
    if (const auto ms = vesk_test::platform::env_var("FAKE_VESK_PIPE_HELPER_MS")) {
        fake_vesk::start_pipe_helper(*ms);
    }
    if (const auto ms = vesk_test::platform::env_var("FAKE_VESK_HOME_HELPER_MS")) {
        fake_vesk::start_home_helper(vesk_test::platform::env_var("HOME").value_or(""), *ms);
    }
#endif
    if (const auto ms = vesk_test::platform::env_var("FAKE_VESK_GRANDCHILD_MS")) {
        start_grandchild((*args)[0], *ms);
    }
    std::string input;
    if (vesk_test::platform::env_var("FAKE_VESK_READ_STDIN") ||
        vesk_test::platform::env_var("FAKE_VESK_RECORD_DIR")) {
        input = read_stdin();
    }
    if (const auto dir = vesk_test::platform::env_var("FAKE_VESK_RECORD_DIR")) {
        record(*dir, std::vector<std::string>(args->begin() + 1, args->end()), input);
    }
    if (vesk_test::platform::env_var("FAKE_VESK_LITTER")) {
        litter(vesk_test::platform::env_var("HOME").value_or(""));
    }
#ifndef _WIN32
    if (const auto levels = vesk_test::platform::env_var("FAKE_VESK_DEEP_TREE")) {
        deep_tree(vesk_test::platform::env_var("HOME").value_or(""), std::stol(*levels));
    }
    if (vesk_test::platform::env_var("FAKE_VESK_LOCKED_TREE")) {
        locked_tree(vesk_test::platform::env_var("HOME").value_or(""));
    }
#endif
    const auto flood_only_with = vesk_test::platform::env_var("FAKE_VESK_FLOOD_ONLY_WITH");
    const bool flood_wanted = !flood_only_with || std::find(args->begin() + 1, args->end(),
                                                            *flood_only_with) != args->end();
    if (const auto flood = vesk_test::platform::env_var("FAKE_VESK_FLOOD"); flood && flood_wanted) {
        const std::string chunk(1 << 16, 'x');
        for (std::size_t left = std::stoull(*flood); left > 0;) {
            const std::size_t n = std::min(left, chunk.size());
            (void)vesk_test::platform::write_stdout(std::string_view(chunk).substr(0, n));
            (void)vesk_test::platform::write_stderr(std::string_view(chunk).substr(0, n));
            left -= n;
        }
    }
    if (const auto text = vesk_test::platform::env_var("FAKE_VESK_STDOUT")) {
        (void)vesk_test::platform::write_stdout(unescape(*text));
    }
    if (const auto text = vesk_test::platform::env_var("FAKE_VESK_STDERR")) {
        (void)vesk_test::platform::write_stderr(unescape(*text));
    }
    if (const auto text = vesk_test::platform::env_var("FAKE_VESK_CRT_STDOUT")) {
        const std::string bytes = unescape(*text);
        std::fwrite(bytes.data(), 1, bytes.size(), stdout);
        std::fflush(stdout);
    }
    if (const auto ms = vesk_test::platform::env_var("FAKE_VESK_TRICKLE_MS")) {
        const auto until =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(std::stoll(*ms));
        while (std::chrono::steady_clock::now() < until) {
            (void)vesk_test::platform::write_stdout(".");
        }
    }
    if (const auto ms = vesk_test::platform::env_var("FAKE_VESK_SLEEP_MS")) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::stoll(*ms)));
        if (const auto dir = vesk_test::platform::env_var("FAKE_VESK_DONE_DIR")) {
            (void)vesk_test::platform::write_file(vesk_test::platform::join_path(*dir, own_pid()),
                                                  "");
        }
    }
    if (const auto sig = vesk_test::platform::env_var("FAKE_VESK_SIGNAL")) {
        std::fflush(nullptr);
        const int number = std::stoi(*sig);
#ifndef _WIN32
        // A deliberate crash leaves no core file in the test's directory, and
        // ends by the signal even when a sanitizer runtime would catch it.
        const rlimit no_core{0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        std::signal(number, SIG_DFL);
#endif
        std::raise(number);
        return 3;
    }
    // Windows keeps all 32 bits of the value main returns.
    return static_cast<int>(
        std::stoul(vesk_test::platform::env_var("FAKE_VESK_EXIT").value_or("0")));
}
