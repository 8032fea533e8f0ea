/*
 * Turns the text of environment settings into typed values; a malformed one becomes a
 * setting_failure carrying the message to report. Nothing here reads the environment or stops the
 * process, so callers pass the value in and act on the failure. Numbers go through one parser with
 * a ceiling, and the setting parsers replace its error text with their own wording. Durations too
 * large for their type are capped at its maximum instead of being refused.
 */
#include "runner/options/settings.hpp"

#include <limits>

namespace vesk_test::runner {

namespace {

// Limits beyond what nanoseconds can hold are never reached; they saturate.
std::chrono::nanoseconds from_millis(std::uint64_t millis) {
    constexpr auto max_millis = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::nanoseconds::max())
            .count());
    // Checked before converting, because going from milliseconds to nanoseconds multiplies by
    // 1000000 and a larger count would overflow. With a 64-bit count the last value converted
    // exactly is 9223372036854 ms.
    if (millis > max_millis) {
        return std::chrono::nanoseconds::max();
    }
    return std::chrono::milliseconds(static_cast<std::int64_t>(millis));
}

}  // namespace

// Builds the value digit by digit and refuses a digit before the sum could pass `max`, so the
// arithmetic never wraps. `max` must be at least 9, because `max - digit` is unsigned.
std::variant<std::uint64_t, std::string> parse_decimal_up_to(std::string_view text,
                                                             std::uint64_t max) {
    if (text.empty()) {
        return std::string("cannot parse integer from empty string");
    }
    std::string_view digits = text;
    // A single plus is dropped: "+5" gives 5, "++5" fails at the second plus, and "+" alone has no
    // digits left.
    if (digits.front() == '+') {
        digits.remove_prefix(1);
    }
    if (digits.empty()) {
        return std::string("invalid digit found in string");
    }
    // Left to right, so the first offending character decides the error.
    std::uint64_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') {
            return std::string("invalid digit found in string");
        }
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Equivalent to value * 10 + digit > max, without computing the product. With max 100 and
        // value 10, digit 0 gives 10 > 10, so 100 is accepted; digit 1 gives 10 > 9, so 101 is
        // refused.
        if (value > (max - digit) / 10) {
            return std::string("number too large to fit in target type");
        }
        value = value * 10 + digit;
    }
    return value;
}

std::variant<std::uint64_t, std::string> parse_decimal(std::string_view text) {
    return parse_decimal_up_to(text, std::numeric_limits<std::uint64_t>::max());
}

// The exact text decides: "00", "false" and an empty value all count as on.
bool switch_setting_on(std::string_view value) {
    return value != "0";
}

std::variant<std::size_t, setting_failure> parse_thread_count_setting(std::string_view value) {
    // The ceiling is that of size_t, so the cast at the end loses nothing even where size_t is
    // narrower than 64 bits.
    const auto parsed = parse_decimal_up_to(value, std::numeric_limits<std::size_t>::max());
    const auto* count = std::get_if<std::uint64_t>(&parsed);
    if (count == nullptr || *count == 0) {
        return setting_failure{std::string(thread_count_variable) + " is `" + std::string(value) +
                               "`, should be a positive integer."};
    }
    return static_cast<std::size_t>(*count);
}

std::variant<std::chrono::milliseconds, setting_failure> parse_case_timeout_setting(
    std::string_view value) {
    const auto parsed = parse_decimal(value);
    const auto* seconds = std::get_if<std::uint64_t>(&parsed);
    if (seconds == nullptr || *seconds == 0) {
        return setting_failure{std::string(case_timeout_variable) + " is `" + std::string(value) +
                               "`, should be a positive number of seconds."};
    }
    constexpr std::uint64_t max_seconds =
        static_cast<std::uint64_t>(std::chrono::milliseconds::max().count()) / 1000;
    // Keeps the multiplication by 1000 below within the signed range. Only numbers that fit 64
    // bits saturate here; a longer one has already failed in parse_decimal and is reported as
    // malformed.
    if (*seconds > max_seconds) {
        return std::chrono::milliseconds::max();
    }
    return std::chrono::milliseconds(static_cast<std::int64_t>(*seconds) * 1000);
}

std::variant<std::size_t, setting_failure> parse_retries_setting(std::string_view value) {
    const auto parsed = parse_decimal_up_to(value, max_retries);
    // Unlike the thread count, 0 is a valid answer here, so only a failed parse is refused. An
    // empty value is such a failure.
    if (const auto* retries = std::get_if<std::uint64_t>(&parsed)) {
        return static_cast<std::size_t>(*retries);
    }
    return setting_failure{std::string(retries_variable) + " is `" + std::string(value) +
                           "`, should be a number of retries from 0 to " +
                           std::to_string(max_retries) + "."};
}

std::variant<std::size_t, setting_failure> parse_slowest_setting(std::string_view value) {
    const auto parsed = parse_decimal_up_to(value, max_slowest);
    const auto* count = std::get_if<std::uint64_t>(&parsed);
    if (count == nullptr || *count == 0) {
        return setting_failure{std::string(slowest_variable) + " is `" + std::string(value) +
                               "`, should be a number of cases from 1 to " +
                               std::to_string(max_slowest) + "."};
    }
    return static_cast<std::size_t>(*count);
}

// Compares the whole text instead of parsing a number, so "01", "+1" and an empty value are
// refused.
std::variant<bool, setting_failure> parse_break_setting(std::string_view value) {
    if (value == "0" || value == "1") {
        return value == "1";
    }
    return setting_failure{std::string(break_variable) + " is `" + std::string(value) +
                           "`, should be 0 or 1."};
}

std::variant<std::uint64_t, setting_failure> parse_shuffle_seed_setting(std::string_view value) {
    const auto parsed = parse_decimal(value);
    if (const auto* seed = std::get_if<std::uint64_t>(&parsed)) {
        return *seed;
    }
    return setting_failure{std::string(shuffle_seed_variable) + " is `" + std::string(value) +
                           "`, should be a number."};
}

std::variant<limit_pair, setting_failure> parse_time_limit_setting(std::string_view variable,
                                                                   std::string_view value) {
    const auto comma = value.find(',');
    if (comma == std::string_view::npos) {
        return setting_failure{"Duration variable " + std::string(variable) +
                               " expected to have 2 numbers separated by comma, but got " +
                               std::string(value)};
    }
    std::uint64_t millis[2] = {};
    // Everything after the first comma is the critical side, so "50,100,200" leaves "100,200",
    // which fails as a number. Spaces are not trimmed either: "50, 100" is refused.
    const std::string_view sides[2] = {value.substr(0, comma), value.substr(comma + 1)};
    for (int i = 0; i < 2; ++i) {
        const auto parsed = parse_decimal(sides[i]);
        const auto* number = std::get_if<std::uint64_t>(&parsed);
        if (number == nullptr) {
            return setting_failure{"Duration value in variable " + std::string(variable) +
                                   " is expected to be a number, but got " + std::string(sides[i])};
        }
        millis[i] = *number;
    }
    // Compared in milliseconds, before any saturation could hide the order.
    if (millis[0] > millis[1]) {
        return setting_failure{
            "Test execution warn time should be less or equal to the critical time"};
    }
    return limit_pair{from_millis(millis[0]), from_millis(millis[1])};
}

}  // namespace vesk_test::runner
