// Running a child process to completion with all three standard streams as pipes.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/system/result.hpp"

namespace vesk_test::platform {

// What to run: program, arguments, environment changes on top of the inherited
// environment (a change replaces an inherited variable of the same name),
// optional standard-input bytes and working directory, and an optional time
// limit after which the child and what it started are ended.
struct command {
    std::string program;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env_changes;
    std::optional<std::string> stdin_bytes;
    std::optional<std::string> working_dir;
    std::optional<std::chrono::milliseconds> time_limit;

    command& arg(std::string value) {
        args.push_back(std::move(value));
        return *this;
    }
    command& env(std::string name, std::string value) {
        env_changes.emplace_back(std::move(name), std::move(value));
        return *this;
    }
    command& input(std::string bytes) {
        stdin_bytes = std::move(bytes);
        return *this;
    }
};

// What a child left behind: its 32-bit exit code (128 + signal number for a
// child killed by a signal on POSIX) and everything it wrote to each stream.
struct run_result {
    std::uint32_t exit_code = 0;
    std::string out;
    std::string err;
};

// Spawns the child, feeds the input and reads both output streams as the
// pipes allow (POSIX: one poll loop on the calling thread; Windows: a
// thread per stream), waits for the exit. A child still running at the
// command's time limit is ended with everything it started (POSIX: its
// process group; Windows: a job of its own) and the result is an error of
// kind timed_out. Each child is ended too when this process is killed
// outright (POSIX: the child's parent-death signal; Windows: one
// kill-on-close job object).
result<run_result> run_to_completion(const command& cmd);

// The error of a command that ran past its time limit: kind timed_out, and
// a message that names the limit.
error time_limit_error(std::chrono::milliseconds limit);

// The same, for a program that had itself exited with `exited_with` before
// the limit while what it started still held its output open: a second line
// says so (the first stays as above, for tools that read it).
error time_limit_error(std::chrono::milliseconds limit, std::uint32_t exited_with);

// Ends every child that run_to_completion is running, with what each one
// started, and makes every later start fail with an error of kind
// interrupted: the process is about to end. Async-signal-safe on POSIX.
void end_all_children();

// After end_all_children, before the homes go: waits up to `patience` until
// nothing the children started runs any more (Windows: ending a job is
// asynchronous, and a process still dying holds its files in a home). No
// wait on POSIX, where open files do not keep a directory from going.
void wait_for_ended_children(std::chrono::milliseconds patience);

// Linux: makes this process a child subreaper, so that a process whose
// parent ends while it runs (a tool's helper in a session of its own, a
// daemon) is re-parented here instead of to init, where
// end_adopted_processes can reach it. The children this process already has
// are remembered as the program's own. No effect on other systems.
void adopt_orphans();

// Linux: ends (with everything below it) and reaps each child of this
// process that run_to_completion is not running, that was not a child
// before adopt_orphans, and that is outside this process's own process
// group: what tools left running and was re-parented here. Processes the
// program started itself in its own process group are left alone. No effect
// on other systems.
void end_adopted_processes();

// Linux: reaps each adopted process (as end_adopted_processes chooses them)
// that had already ended at the previous call, so that helpers tools left
// behind do not pile up as zombies while the run goes on. A child that
// run_to_completion runs, or that the program started in its own process
// group, is never reaped here. Call periodically from one thread. No effect
// on other systems.
void reap_ended_orphans();

// The environment a child of `changes` would get: the inherited entries
// ("NAME=value"), each replaced by a change of the same name, then the new ones.
std::vector<std::string> child_environment(
    const std::vector<std::pair<std::string, std::string>>& changes);

// Locating a tool by name.
struct tool_lookup {
    // Set when the tool was found and can be run.
    std::optional<command> found;
    // Set when the found path is unusable (not a regular file).
    std::optional<error> not_found;
    // Set when neither the tool-path variable nor a file beside the
    // executable names the tool: the two-line explanation.
    std::optional<std::string> unset_message;
};

// Name of the variable that names a tool's path: "VESK_BIN_EXE_" + tool.
std::string tool_path_variable(std::string_view tool);

// Where the lookup looks for the tool when the tool-path variable is unset:
// the tool's file name in the running executable's directory (or in its
// parent when that is named `deps`).
std::string tool_beside_executable(std::string_view tool);

// Name of the runner-wrapper variable for this build's target.
std::string runner_wrapper_variable();

// Looks the tool up: the tool-path variable, else the tool beside the running
// executable (or beside its parent directory when that is named `deps`).
tool_lookup find_tool(std::string_view tool);

// The pieces of a runner-wrapper value, split at every blank.
std::vector<std::string> split_at_blanks(std::string_view text);

// Whether the path names a regular file, links followed; the error otherwise.
result<void> check_regular_file(const std::string& path);

}  // namespace vesk_test::platform
