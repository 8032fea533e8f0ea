// The runner's environment settings: their names and how their values read.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "runner/options/options.hpp"

namespace vesk_test::runner {

inline constexpr std::string_view thread_count_variable = "VESK_TEST_THREADS";
inline constexpr std::string_view no_capture_variable = "VESK_TEST_NOCAPTURE";
inline constexpr std::string_view shuffle_variable = "VESK_TEST_SHUFFLE";
inline constexpr std::string_view shuffle_seed_variable = "VESK_TEST_SHUFFLE_SEED";
inline constexpr std::string_view unit_time_variable = "VESK_TEST_TIME_UNIT";
inline constexpr std::string_view integration_time_variable = "VESK_TEST_TIME_INTEGRATION";
inline constexpr std::string_view doc_example_time_variable = "VESK_TEST_TIME_DOCTEST";
inline constexpr std::string_view development_build_variable = "VESK_TEST_DEVBUILD";
inline constexpr std::string_view case_timeout_variable = "VESK_TEST_TIMEOUT";
inline constexpr std::string_view retries_variable = "VESK_TEST_RETRIES";
inline constexpr std::string_view tags_variable = "VESK_TEST_TAGS";
// Set (not to 0), `--list` adds each tagged case's tags to its line, for
// vesk_test_discover_cases.
inline constexpr std::string_view list_tags_variable = "VESK_TEST_LIST_TAGS";
inline constexpr std::string_view slowest_variable = "VESK_TEST_SLOWEST";
inline constexpr std::string_view break_variable = "VESK_TEST_BREAK";

// The most retries VESK_TEST_RETRIES may ask for.
inline constexpr std::size_t max_retries = 100;

// A malformed environment setting; the message goes into the failure report
// that stops the process.
struct setting_failure {
    std::string message;
};

// parse_decimal with a smaller ceiling (e.g. the machine word for counts).
std::variant<std::uint64_t, std::string> parse_decimal_up_to(std::string_view text,
                                                             std::uint64_t max);

// Switch-like settings (no capture, shuffle) are on unless exactly "0".
bool switch_setting_on(std::string_view value);

// VESK_TEST_THREADS: a decimal number other than 0.
std::variant<std::size_t, setting_failure> parse_thread_count_setting(std::string_view value);

// VESK_TEST_TIMEOUT: a decimal number of seconds other than 0 (the rules of
// VESK_TEST_THREADS); limits beyond what milliseconds can hold saturate.
std::variant<std::chrono::milliseconds, setting_failure> parse_case_timeout_setting(
    std::string_view value);

// VESK_TEST_RETRIES: a decimal number from 0 to max_retries (the rules of
// parse_decimal); how many more times a failed case runs.
std::variant<std::size_t, setting_failure> parse_retries_setting(std::string_view value);

// VESK_TEST_TAGS: comma-separated tags, each a tag to keep or `!` and a tag
// to leave out; empty selects nothing by tags.
std::variant<tag_selection, setting_failure> parse_tags_setting(std::string_view value);

// VESK_TEST_SLOWEST: how many of the slowest cases to list, 1 to max_slowest.
std::variant<std::size_t, setting_failure> parse_slowest_setting(std::string_view value);
inline constexpr std::size_t max_slowest = 1000;

// VESK_TEST_BREAK: "1" (a failed check stops an attached debugger) or "0".
std::variant<bool, setting_failure> parse_break_setting(std::string_view value);

// VESK_TEST_SHUFFLE_SEED: a decimal number.
std::variant<std::uint64_t, setting_failure> parse_shuffle_seed_setting(std::string_view value);

// A time-limit variable: "WARN,CRITICAL" in whole milliseconds, split at the
// first comma, warn not above critical. `variable` names it in the messages.
std::variant<limit_pair, setting_failure> parse_time_limit_setting(std::string_view variable,
                                                                   std::string_view value);

}  // namespace vesk_test::runner
