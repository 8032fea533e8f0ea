/*
 * Turns a command line and environment settings into the values a run uses. parse_command_line
 * acts on what interpret_command_line decided: it prints help, returns command-line errors to the
 * caller and hands malformed settings to fatal. The setting readers each look up one variable and,
 * except for isolation_setting, pass its text to a parser whose failure also goes to fatal.
 * Overloads without a lookup read the process environment; the others let the caller supply the
 * variables.
 */
#include "runner/options/options.hpp"

#include "platform/system/env.hpp"
#include "platform/terminal/stdio.hpp"
#include "runner/execution/failure.hpp"
#include "runner/options/command_line.hpp"
#include "runner/options/help.hpp"
#include "runner/options/settings.hpp"

namespace vesk_test::runner {

parse_outcome parse_command_line(const std::vector<std::string>& args) {
    return parse_command_line(args, platform::env_var);
}

parse_outcome parse_command_line(const std::vector<std::string>& args,
                                 const setting_lookup& lookup) {
    auto outcome = interpret_command_line(args, lookup);
    // The std::get calls further down rely on fatal not returning, here and in the setting
    // readers.
    if (auto* failure = std::get_if<setting_failure>(&outcome)) {
        fatal(failure->message);
    }
    if (auto* error = std::get_if<option_error>(&outcome)) {
        // The explicit move is needed because `*error` is an lvalue inside `outcome` and would
        // otherwise be copied.
        return std::move(*error);
    }
    if (auto* help = std::get_if<help_request>(&outcome)) {
        const auto written = platform::write_stdout(help_text(help->program_name));
        if (!written) {
            fatal("failed printing to stdout: " + platform::debug_rendering(written.err()));
        }
        // Reached only once the help text has been written.
        return help_shown{};
    }
    // The other three alternatives have been dealt with, so this get cannot throw. `options`
    // refers into `outcome`, and the tags are added in place.
    auto& options = std::get<run_options>(outcome);
    // Chooses among the cases of a listing as of a run.
    if (const auto tags = lookup(tags_variable)) {
        auto parsed = parse_tags_setting(*tags);
        if (auto* failure = std::get_if<setting_failure>(&parsed)) {
            fatal(failure->message);
        }
        options.tags = std::move(std::get<tag_selection>(parsed));
    }
    if (options.log_path) {
        // Deliberately without a line break; a failed write changes nothing.
        (void)platform::write_stderr("warning: `--logfile` is deprecated");
    }
    // A returned reference is not moved implicitly, hence the std::move.
    return std::move(options);
}

std::optional<std::size_t> thread_count_setting() {
    return thread_count_setting(platform::env_var);
}

// Only an unset variable gives nullopt; an empty one still goes to the parser.
std::optional<std::size_t> thread_count_setting(const setting_lookup& lookup) {
    const auto value = lookup(thread_count_variable);
    if (!value) {
        return std::nullopt;
    }
    auto parsed = parse_thread_count_setting(*value);
    if (auto* failure = std::get_if<setting_failure>(&parsed)) {
        fatal(failure->message);
    }
    return std::get<std::size_t>(parsed);
}

std::optional<std::chrono::milliseconds> case_timeout_setting() {
    return case_timeout_setting(platform::env_var);
}

// As with the thread count, nullopt means unset, and an empty value is left to the parser to
// judge.
std::optional<std::chrono::milliseconds> case_timeout_setting(const setting_lookup& lookup) {
    const auto value = lookup(case_timeout_variable);
    if (!value) {
        return std::nullopt;
    }
    auto parsed = parse_case_timeout_setting(*value);
    if (auto* failure = std::get_if<setting_failure>(&parsed)) {
        fatal(failure->message);
    }
    return std::get<std::chrono::milliseconds>(parsed);
}

std::size_t retries_setting() {
    return retries_setting(platform::env_var);
}

std::size_t retries_setting(const setting_lookup& lookup) {
    const auto value = lookup(retries_variable);
    // Here an empty value counts as unset, and both mean 0 retries without calling the parser.
    if (!value || value->empty()) {
        return 0;
    }
    auto parsed = parse_retries_setting(*value);
    if (auto* failure = std::get_if<setting_failure>(&parsed)) {
        fatal(failure->message);
    }
    return std::get<std::size_t>(parsed);
}

// Has no overload with a lookup, so it always reads the process environment.
std::optional<std::size_t> slowest_setting() {
    const auto value = platform::env_var(slowest_variable);
    if (!value) {
        return std::nullopt;
    }
    auto parsed = parse_slowest_setting(*value);
    if (auto* failure = std::get_if<setting_failure>(&parsed)) {
        fatal(failure->message);
    }
    return std::get<std::size_t>(parsed);
}

bool break_setting() {
    const auto value = platform::env_var(break_variable);
    if (!value) {
        return false;
    }
    auto parsed = parse_break_setting(*value);
    if (auto* failure = std::get_if<setting_failure>(&parsed)) {
        fatal(failure->message);
    }
    return std::get<bool>(parsed);
}

bool isolation_setting(const setting_lookup& lookup) {
    const auto value = lookup("VESK_TEST_ISOLATE");
    // No value is rejected: anything but empty or exactly `0` turns isolation on, so `false` and
    // `00` do too.
    return value && !value->empty() && *value != "0";
}

}  // namespace vesk_test::runner
