// The run options: what the command line and the environment settings ask of
// the runner, parsed once at start and only read afterwards.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "runner/options/tags.hpp"
#include "runner/options/time_limits.hpp"

namespace vesk_test::runner {

// How cases marked ignored are treated: left out, run as well, or run alone.
enum class ignored_mode { skip, include, only };

// Colouring of the console report; `automatic` decides by the terminal.
enum class color_mode { automatic, always, never };

// The form of the report on standard output.
enum class report_format { pretty, terse, json, junit };

// Everything the command line and the environment settings decide for a run.
struct run_options {
    bool list_only = false;
    std::vector<std::string> filters;
    bool exact_filter_match = false;
    bool force_in_process = false;
    bool exclude_expected_failures = false;
    ignored_mode ignored_cases = ignored_mode::skip;
    bool run_cases = true;
    bool run_benchmarks = false;
    std::optional<std::string> log_path;
    bool capture_disabled = false;
    runner::color_mode color_mode = runner::color_mode::automatic;
    runner::report_format report_format = runner::report_format::pretty;
    bool shuffle_order = false;
    std::optional<std::uint64_t> shuffle_seed;
    // When absent the run falls back to thread_count_setting().
    std::optional<std::size_t> thread_count;
    std::vector<std::string> skip_filters;
    std::optional<runner::time_limits> time_limits;
    bool stop_at_first_failure = false;
    bool show_output = false;
    // VESK_TEST_TAGS: chooses among the cases before the shards are cut.
    tag_selection tags;
};

// The help text has been printed; the executable ends with status 0.
struct help_shown {};

// A rejected command line; the caller prints "error: " + message + a line
// break on standard error and exits with 101.
struct option_error {
    std::string message;
};

using parse_outcome = std::variant<run_options, help_shown, option_error>;

// Looks up an environment setting; nullopt when it is unset or not valid text.
using setting_lookup = std::function<std::optional<std::string>(std::string_view)>;

// Parses the process arguments (program name first; the list may be empty)
// together with the environment settings. Prints the help on standard output
// and the --logfile warning on standard error itself; a malformed environment
// setting stops the process through runner::fatal.
parse_outcome parse_command_line(const std::vector<std::string>& args);

// The same, reading the environment through `lookup` instead.
parse_outcome parse_command_line(const std::vector<std::string>& args,
                                 const setting_lookup& lookup);

// The thread count that VESK_TEST_THREADS asks for; nullopt when it is unset.
// A value that is not a positive decimal number stops the process through
// runner::fatal. Read by the run, never while parsing.
std::optional<std::size_t> thread_count_setting();
std::optional<std::size_t> thread_count_setting(const setting_lookup& lookup);

// The time limit for each child a case runs through runner::tool_command
// that VESK_TEST_TIMEOUT asks for; nullopt when it is unset. A value that is
// not a positive decimal number stops the process through runner::fatal.
// Read by the run (and by each tool command), never while parsing.
std::optional<std::chrono::milliseconds> case_timeout_setting();
std::optional<std::chrono::milliseconds> case_timeout_setting(const setting_lookup& lookup);

// How many more times VESK_TEST_RETRIES has a failed case run: 0 when it is
// unset or empty. A value that is not a decimal number from 0 to 100 stops
// the process through runner::fatal. Read by the run, never while parsing.
std::size_t retries_setting();
std::size_t retries_setting(const setting_lookup& lookup);

// How many of the slowest cases VESK_TEST_SLOWEST asks to list after the
// summary; nullopt when it is unset. A value that is not a number from 1 to
// 1000 stops the process through runner::fatal. Read by the run.
std::optional<std::size_t> slowest_setting();

// Whether VESK_TEST_BREAK asks a failed check to stop an attached debugger:
// false when it is unset. A value other than 0 or 1 stops the process
// through runner::fatal. Read by the run, and by each failed check.
bool break_setting();

// Whether VESK_TEST_ISOLATE asks for a process per case: set to anything
// but empty or "0".
bool isolation_setting(const setting_lookup& lookup);

// The help text for -h/--help; its usage line names `program_name` as given.
std::string help_text(std::string_view program_name);

// Parses a decimal number: an optional "+" and one or more ASCII digits, at
// most 18446744073709551615. The error is the text that messages embed.
std::variant<std::uint64_t, std::string> parse_decimal(std::string_view text);

}  // namespace vesk_test::runner
