// The one header a test author includes: cases, checks, failures, and the
// tools for running a program under test in an isolated home.
//
//     #include <vesk_test/vesk_test.hpp>
//
//     VESK_TEST(sums_small_numbers) {
//         VESK_CHECK(1 + 1 == 2);
//     }
//
// Link the executable with `vesk_test::main` (a `main` that runs every
// registered case) or with `vesk_test::runner` and call `vesk_test::run_main`.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#if __cplusplus > 201703L && defined(__has_include)
#if __has_include(<source_location>)
#include <source_location>
#endif
#endif

#include "platform/files/fs.hpp"
#include "platform/files/temp_dir.hpp"
#include "platform/process/process.hpp"
#include "platform/system/env.hpp"
#include "platform/system/text.hpp"
#include "runner/execution/bench.hpp"
#include "runner/library/case_handle.hpp"
#include "runner/library/expression.hpp"
#include "runner/library/golden.hpp"
#include "runner/library/value_text.hpp"

namespace vesk_test {

// Where a check or a failure is written in the author's source. The column
// comes from __builtin_COLUMN where the compiler has it (clang), else from
// std::source_location (GCC under C++20); it is 0 only where neither exists
// (GCC compiling the author's code as C++17). For VESK_CHECK and VESK_EXPECT
// it is the column of the check's name.
struct source_position {
    const char* file = "";
    unsigned line = 0;
    unsigned column = 0;

#if defined(__has_builtin) && __has_builtin(__builtin_COLUMN)
    static constexpr source_position here(const char* file = __builtin_FILE(),
                                          unsigned line = __builtin_LINE(),
                                          unsigned column = __builtin_COLUMN()) {
        return {file, line, column};
    }
#elif defined(__cpp_lib_source_location)
    static constexpr source_position here(
        std::source_location at = std::source_location::current()) {
        return {at.file_name(), at.line(), at.column()};
    }
#else
    static constexpr source_position here(const char* file = __builtin_FILE(),
                                          unsigned line = __builtin_LINE()) {
        return {file, line, 0};
    }
#endif
};

// Fails the running case: writes the failure report naming `where` (by
// default the caller's own line) and ends the case's body.
[[noreturn]] void fail(std::string_view message, source_position where = source_position::here());

// Ends the running case as ignored, with the reason where reports show an
// ignored case's reason: for a case that finds at run time that it cannot run.
[[noreturn]] void skip(std::string_view reason);
[[noreturn]] void skip();

// --- Case attributes: written after the case name, e.g.
//     VESK_TEST(slow_case, vesk_test::ignored("needs a network")) { ... }

struct attribute {
    enum class what { ignored, expected_failure, tags };
    what kind;
    bool has_text = false;
    std::string_view text;
};

// The case is skipped unless the run asks for ignored cases; the reason, when
// given, appears in reports.
constexpr attribute ignored() {
    return {attribute::what::ignored, false, {}};
}
constexpr attribute ignored(std::string_view reason) {
    return {attribute::what::ignored, true, reason};
}

// The case passes only when its body fails; with `text`, only when the
// failure message contains that text.
constexpr attribute expected_failure() {
    return {attribute::what::expected_failure, false, {}};
}
constexpr attribute expected_failure(std::string_view text) {
    return {attribute::what::expected_failure, true, text};
}

namespace detail {
// The attribute of vesk_test::tags: the names kept for the process's
// lifetime; a name that is no tag is kept for the run to refuse at its start.
attribute tag_attribute(std::initializer_list<std::string_view> names);
}  // namespace detail

// Tags that a run selects by (VESK_TEST_TAGS) and that CTest sees as labels:
// vesk_test::tags("db", "slow"). A tag is lower-case letters, digits, `_`
// and `-`; any other name stops the run at its start.
template <class... Names>
attribute tags(const Names&... names) {
    return detail::tag_attribute({std::string_view(names)...});
}

// The timer handed to a benchmark body: `timer.iter([] { ... })` measures the
// routine under --bench and runs it once otherwise; `timer.bytes` declares the
// bytes one iteration handles, for a throughput figure.
using runner::bencher;

// --- Running a program under test.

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

// Compares `actual` (text or bytes) with the golden file `name` (a path
// relative to the golden directory: VESK_TEST_GOLDEN_DIR when set, else the
// one given with the CMake function vesk_test_golden_dir). A difference fails
// the case with a line diff; a missing file fails it saying how to create it.
// With VESK_TEST_UPDATE_GOLDENS set (to anything but 0) a missing or
// different file is written instead, and one line on standard error names it.
void check_golden(std::string_view actual, std::string_view name,
                  source_position where = source_position::here());

// Runs every registered case as the command line asks and ends the process
// (what `vesk_test::main` calls).
[[noreturn]] void run_main(int argc, char** argv);

namespace detail {

using plain_body = void (*)();
using bench_body = void (*)(bencher&);

// Where a case's name is declared: the macro's line, and the column after
// the macro's opening parenthesis when the macro starts its line.
struct declared_at {
    const char* file;
    unsigned line;
    unsigned name_column;
};

// Adds a case to the registry when constructed (before `main`).
struct registration {
    registration(const char* name, declared_at where, plain_body body,
                 std::initializer_list<attribute> attributes);
    registration(const char* name, declared_at where, bench_body body,
                 std::initializer_list<attribute> attributes);
};

// With VESK_TEST_BREAK=1 and a debugger attached, a failed check stops in
// the debugger in the check's own frame before it reports.
bool stop_in_debugger_wanted();
void stop_in_debugger();
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define VESK_TEST_DETAIL_DEBUGGER_STOP() __asm__ volatile("int3")
#else
#define VESK_TEST_DETAIL_DEBUGGER_STOP() ::vesk_test::detail::stop_in_debugger()
#endif

// A failed VESK_CHECK ends the body; a failed VESK_EXPECT lets it go on.
enum class check_kind { ending, continuing };

// Records and reports a failed check: "check failed: <text>", the operand
// lines, the message, the diff. An ending check then ends the body, except on
// a thread of the author's own.
void check_failed(check_kind kind, const char* text, const std::string& operands,
                  const std::string* message, const std::string& diff, source_position where);

// The bodies of VESK_CHECK and VESK_EXPECT, with and without a message.
template <class E>
void check_that(check_kind kind, const char* text, source_position where, const E& expression) {
    if (!holds(expression)) {
        if (stop_in_debugger_wanted()) {
            VESK_TEST_DETAIL_DEBUGGER_STOP();
        }
        check_failed(kind, text, operand_lines(expression), nullptr, operand_diff(expression),
                     where);
    }
}
// The message is a text, or a function that returns one: that function is
// called only when the check fails, so it may use what the check guards
// (VESK_CHECK(p != nullptr, [&] { return "p is " + p->name; })).
template <class M>
std::string message_text(const M& message) {
    if constexpr (std::is_invocable_v<const M&>) {
        static_assert(std::is_constructible_v<std::string, std::invoke_result_t<const M&>>,
                      "the message function of a check must return what std::string is made from");
        return std::string(message());
    } else {
        static_assert(std::is_constructible_v<std::string, const M&>,
                      "the message of a check must be convertible to std::string, or a function "
                      "that returns such a text");
        return std::string(message);
    }
}
template <class E, class M>
void check_that(check_kind kind, const char* text, source_position where, const E& expression,
                const M& message) {
    if (!holds(expression)) {
        if (stop_in_debugger_wanted()) {
            VESK_TEST_DETAIL_DEBUGGER_STOP();
        }
        const std::string shown = message_text(message);
        check_failed(kind, text, operand_lines(expression), &shown, operand_diff(expression),
                     where);
    }
}
template <class E, class M, class... More>
void check_that(check_kind, const char*, source_position, const E&, const M&, const More&...) {
    static_assert(sizeof...(More) == 0, "a check takes an expression and at most one message");
}

}  // namespace detail

}  // namespace vesk_test

// Defines and registers a case named `name` (an identifier), optionally with
// attributes: VESK_TEST(name) { body } or VESK_TEST(name, vesk_test::ignored()) { body }.
// (The extra comma gives the attribute list an argument even when none is
// written, which C++17 requires; a braced list takes the trailing comma.)
#define VESK_TEST(...) VESK_DETAIL_TEST(__VA_ARGS__, )
#define VESK_DETAIL_TEST(name, ...)                                                                \
    static void vesk_test_case_##name();                                                           \
    static const ::vesk_test::detail::registration vesk_test_registration_##name{                  \
        #name, {__FILE__, __LINE__, sizeof("VESK_TEST(")}, &vesk_test_case_##name, {__VA_ARGS__}}; \
    static void vesk_test_case_##name()

// Defines and registers a benchmark named `name`; `timer` names the body's
// vesk_test::bencher&: VESK_BENCHMARK(name, timer) { timer.iter([] { ... }); }.
#define VESK_BENCHMARK(...) VESK_DETAIL_BENCHMARK(__VA_ARGS__, )
#define VESK_DETAIL_BENCHMARK(name, timer, ...)                                   \
    static void vesk_test_case_##name(::vesk_test::bencher&);                     \
    static const ::vesk_test::detail::registration vesk_test_registration_##name{ \
        #name,                                                                    \
        {__FILE__, __LINE__, sizeof("VESK_BENCHMARK(")},                          \
        &vesk_test_case_##name,                                                   \
        {__VA_ARGS__}};                                                           \
    static void vesk_test_case_##name(::vesk_test::bencher& timer)

// VESK_CHECK(expression) or VESK_CHECK(expression, message): when the
// expression is false, fails the case with "check failed: <expression>", for a
// comparison (==, !=, <, <=, >, >=) the lines "  left: <value>" and
// " right: <value>" (see vesk_test::value_text), the message when given, and a
// line diff when two texts differ on several lines; the report names this line.
#define VESK_CHECK VESK_TEST_DETAIL_AT_START VESK_TEST_DETAIL_CHECK_ENDING

// The same report as VESK_CHECK, but the body goes on; the case fails when the
// body ends.
#define VESK_EXPECT VESK_TEST_DETAIL_AT_START VESK_TEST_DETAIL_CHECK_CONTINUING

// The position of the check's first character. The check's name is a macro
// without arguments, so that the position is taken where that name is
// written (clang places a function-like macro's expansion at its closing
// parenthesis), then the macro with the arguments takes it up. A switch with
// only a default label holds the position, since it takes a statement after
// it without the ambiguity of an unbraced `if`.
#define VESK_TEST_DETAIL_AT_START                                                  \
    switch (const ::vesk_test::source_position vesk_test_at =                      \
                ::vesk_test::source_position::here();                              \
            0)                                                                     \
    default:
// The text is taken here, where the arguments are still as written: a macro
// among them (NULL, say) shows as written, not as what it expands to.
#define VESK_TEST_DETAIL_CHECK_ENDING(...) VESK_TEST_DETAIL_CHECK(ending, #__VA_ARGS__, __VA_ARGS__)
#define VESK_TEST_DETAIL_CHECK_CONTINUING(...) \
    VESK_TEST_DETAIL_CHECK(continuing, #__VA_ARGS__, __VA_ARGS__)

// `decomposer{} <= a == b` is what the decomposition needs, not a slip: the
// compilers' warning about it is off for the check's own statement.
#if defined(__GNUC__)
#define VESK_TEST_DETAIL_NO_PARENTHESES_WARNING \
    _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wparentheses\"")
#define VESK_TEST_DETAIL_WARNINGS_BACK _Pragma("GCC diagnostic pop")
#else
#define VESK_TEST_DETAIL_NO_PARENTHESES_WARNING
#define VESK_TEST_DETAIL_WARNINGS_BACK
#endif

#define VESK_TEST_DETAIL_CHECK(kind, text, ...)                                            \
    do {                                                                                   \
        VESK_TEST_DETAIL_NO_PARENTHESES_WARNING                                            \
        ::vesk_test::detail::check_that(::vesk_test::detail::check_kind::kind,             \
                                        text, vesk_test_at,                                \
                                        ::vesk_test::detail::decomposer{} <= __VA_ARGS__); \
        VESK_TEST_DETAIL_WARNINGS_BACK                                                     \
    } while (false)

// Exception checks, tables of cases, fixtures, cases added at run time.
#include "runner/library/add_case.hpp"
#include "runner/library/death.hpp"
#include "runner/library/fixture.hpp"
#include "runner/library/table.hpp"
#include "runner/library/throws.hpp"
