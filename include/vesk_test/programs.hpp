// Running a program under test in an isolated home, files and paths, and
// platform results, for test authors:
//
//     #include <vesk_test/programs.hpp>
//
//     VESK_TEST(sorts_its_input) {
//         const vesk_test::run_result done =
//             vesk_test::run(vesk_test::command("sort").input("b\na\n"));
//         VESK_CHECK(done.stdout_bytes == "a\nb\n");
//     }
#pragma once

#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "platform/files/fs.hpp"
#include "platform/files/temp_dir.hpp"
#include "platform/process/process.hpp"
#include "platform/system/env.hpp"
#include "platform/system/text.hpp"
#include "vesk_test/vesk_test.hpp"

namespace vesk_test {

// A uniquely named directory under the system temporary directory, removed
// with its contents when the object dies: the isolated home of one case.
using platform::temp_dir;

// What to run: `command("sort")` runs a program by path, or by a bare name
// found on PATH as the platform finds programs. Its fields: `program`,
// `args`, `env_changes` (on top of the inherited environment), `stdin_bytes`,
// `working_dir` (unset: this process's), `time_limit` (unset: the case
// timeout of VESK_TEST_TIMEOUT when set, else none). Built with `.arg(...)`,
// `.env(name, value)` and `.input(bytes)`.
struct command : platform::command {
    command() = default;
    explicit command(std::string program_name) { program = std::move(program_name); }
    // What tool_command and the platform's calls give.
    command(platform::command other) : platform::command(std::move(other)) {}
};

// A finished child: its exit code and the bytes it wrote to each stream.
using platform::run_result;

// A value or a platform error; `check` below turns an error into a failure.
using platform::error;
using platform::result;

// Runs the command to completion with all three standard streams as pipes.
// A command without a time limit gets the case timeout (VESK_TEST_TIMEOUT)
// when that is set; past its limit the child is ended and the result is an
// error of kind timed_out.
result<run_result> run_to_completion(const platform::command& cmd);

// The runnable command for a project tool: the path in `VESK_BIN_EXE_<name>`,
// else the tool beside the test executable, behind the runner-wrapper
// variable's words when that is set. When nothing names the tool, the case
// fails at the caller's line saying how to name it. Returns a not-found error
// for an unusable path.
result<platform::command> tool_command(std::string_view tool,
                                       source_position where = source_position::here());

// Names of the two variables above: "VESK_BIN_EXE_" + tool, and the wrapper
// variable of the build's target (`VESK_TARGET_<TRIPLE>_RUNNER`).
using platform::runner_wrapper_variable;
using platform::tool_path_variable;

// Bytes as UTF-8 text, each invalid sequence replaced by U+FFFD: for showing
// a child's output in a message.
using platform::decode_lossy;

// Files and paths, in UTF-8.
using platform::create_dir_all;
using platform::join_path;
using platform::read_file;
using platform::write_file;

// "<Kind>: <message> (os error <code>)": an error as a message shows it.
using platform::debug_rendering;

// The value of an ok result; otherwise fails the case at the caller's line
// with "result check failed: " and the error.
template <class T>
T check(result<T> outcome, source_position where = source_position::here()) {
    if (!outcome) {
        fail("result check failed: " + debug_rendering(outcome.err()), where);
    }
    if constexpr (!std::is_void_v<T>) {
        return std::move(outcome).value();
    }
}

// Runs the command to completion (as run_to_completion does); fails the case
// ("spawn <program>: <error>") when the child cannot be started, or
// ("<program> timed out: <error>") when it ran past its time limit.
run_result run(const platform::command& cmd, source_position where = source_position::here());

}  // namespace vesk_test
