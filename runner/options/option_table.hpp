// The runner's command-line options: one table that parsing, the duplicate
// check and the help listing all read.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace vesk_test::runner {

// How an option takes values: never, exactly once, or once per occurrence.
enum class option_kind { flag, value, repeatable_value };

// One option as the parser and the help listing know it.
struct option_spec {
    // Without dashes; empty for an option that has only a short letter.
    std::string_view long_name;
    // '\0' for an option without a short letter.
    char short_letter = '\0';
    option_kind kind = option_kind::flag;
    // Placeholder for the value in the help listing (value options only).
    std::string_view hint;
    // Accepted only while unstable options are in force.
    bool unstable = false;
    // Help description; may span several source lines, which the help re-flows.
    std::string_view description;

    bool takes_value() const { return kind != option_kind::flag; }
    // The name that messages about the option use: the long name, else the letter.
    std::string_view display_name() const {
        return long_name.empty() ? std::string_view(&short_letter, 1) : long_name;
    }
};

// Positions of the options in the table; the order is the help order and the
// order in which duplicates are reported.
enum option_id : std::size_t {
    opt_include_ignored,
    opt_ignored,
    opt_force_run_in_process,
    opt_exclude_should_panic,
    opt_test,
    opt_bench,
    opt_list,
    opt_fail_fast,
    opt_help,
    opt_logfile,
    opt_no_capture,
    opt_test_threads,
    opt_skip,
    opt_quiet,
    opt_exact,
    opt_color,
    opt_format,
    opt_show_output,
    opt_unstable_z,
    opt_report_time,
    opt_ensure_time,
    opt_shuffle,
    opt_shuffle_seed,
    opt_nocapture,
    option_count,
};

// Every option the parser accepts, in table order.
std::span<const option_spec, option_count> option_table();

// The leading rows that the help lists (all but the deprecated `nocapture`).
inline constexpr std::size_t listed_option_count = opt_nocapture;

// The option with this long name or short letter, if any (exact, case-sensitive).
std::optional<option_id> find_long_option(std::string_view name);
std::optional<option_id> find_short_option(char letter);

}  // namespace vesk_test::runner
