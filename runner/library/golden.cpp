// Golden files: comparing with, and writing, the expected bytes in a file.
#include "runner/library/golden.hpp"

#include <optional>
#include <string>

#include "platform/files/fs.hpp"
#include "platform/system/env.hpp"
#include "platform/terminal/stdio.hpp"
#include "runner/execution/execution.hpp"
#include "runner/execution/failure.hpp"
#include "runner/library/check_failure.hpp"
#include "runner/library/golden_name.hpp"
#include "runner/library/line_diff.hpp"
#include "runner/reports/output_lock.hpp"
#include "vesk_test/golden.hpp"
#include "vesk_test/programs.hpp"

namespace vesk_test {

namespace {

constexpr std::string_view golden_dir_variable = "VESK_TEST_GOLDEN_DIR";
constexpr std::string_view update_variable = "VESK_TEST_UPDATE_GOLDENS";

// Process-wide: the directory that vesk_test_golden_dir() gave at build time,
// set while statics are initialised. Never destroyed, so that a first use on
// a case thread registers no exit handler above the runner's own.
std::optional<std::string>& build_golden_dir() {
    static std::optional<std::string>* const directory = new std::optional<std::string>();
    return *directory;
}

// The environment variable wins over the directory from build time, and an empty value counts as
// unset. The result is nullopt when neither gives a directory.
std::optional<std::string> golden_dir() {
    if (auto setting = platform::env_var(golden_dir_variable); setting && !setting->empty()) {
        return setting;
    }
    return build_golden_dir();
}

// Any value other than exactly `0` turns updating on, so `1` and `no` both do.
bool updating() {
    const auto setting = platform::env_var(update_variable);
    return setting && *setting != "0";
}

// Whether a step of writing the file succeeded; its failure fails the check.
bool succeeded(const result<void>& step, source_position where) {
    if (!step) {
        detail::fail_check(runner::result_check_message(step.err()), where);
    }
    return static_cast<bool>(step);
}

void write_golden(const std::string& path, std::string_view actual, source_position where) {
    if (!succeeded(create_dir_all(platform::parent_path(path)), where) ||
        !succeeded(platform::replace_file(path, actual), where)) {
        return;
    }
    runner::output_guard guard(runner::stderr_lock());
    (void)platform::write_stderr("golden file written: " + path + "\n");
}

}  // namespace

// Each failure below fails the check as VESK_CHECK does, and returns where
// that one returns (on a thread handed the case with case_scope).
void check_golden(std::string_view actual, std::string_view name, source_position where) {
    // Nothing is read or written outside the golden directory.
    if (const auto problem = detail::golden_name_problem(name)) {
        detail::fail_check("check_golden(" + runner::quoted_escaped(name) +
                               "): not a golden name: " + *problem +
                               "; a golden name is a relative path inside the golden directory",
                           where);
        return;
    }
    const std::optional<std::string> directory = golden_dir();
    if (!directory) {
        detail::fail_check(
            "check_golden(" + runner::quoted_escaped(name) + "): no golden directory: set " +
                std::string(golden_dir_variable) +
                " or name one at build time with vesk_test_golden_dir(<target> <dir>)",
            where);
        return;
    }
    const std::string path = platform::join_path(*directory, name);
    const result<std::string> expected = platform::read_file(path);
    if (expected && expected.value() == actual) {
        return;
    }
    if (updating()) {
        write_golden(path, actual, where);
        return;
    }
    if (!expected) {
        if (expected.err().kind == platform::error_kind::not_found) {
            detail::fail_check("golden file " + runner::quoted_escaped(path) +
                                   " does not exist; run with " + std::string(update_variable) +
                                   "=1 to create it from this run",
                               where);
            return;
        }
        detail::fail_check("cannot read golden file: " + debug_rendering(expected.err()), where);
        return;
    }
    std::string diff = runner::line_diff(expected.value(), actual);
    diff.pop_back();
    detail::fail_check("golden file " + runner::quoted_escaped(path) +
                           " differs from the actual text (run with " +
                           std::string(update_variable) +
                           "=1 to accept it)\ndiff (- golden file, + actual):\n" + diff,
                       where);
}

namespace detail {

// Runs while statics are initialised. Going through the function-local static makes the order of
// translation units irrelevant; a later registration replaces an earlier one.
golden_dir_registration::golden_dir_registration(const char* directory) {
    build_golden_dir() = directory;
}

}  // namespace detail

}  // namespace vesk_test
