/*
 * Reads the sharding variables and output file paths of a test engine into one settings value, or
 * returns the first problem as a message. The shard pair is checked as a unit, because neither
 * number means anything alone; the file paths are passed on as found, without a check.
 */
#include "runner/options/engine_settings.hpp"

#include <limits>

namespace vesk_test::runner {

namespace {

// Produces the start of a message, such as "TEST_SHARD_INDEX is `7`"; callers append the
// complaint.
std::string quoted(std::string_view variable, std::string_view value) {
    return std::string(variable) + " is `" + std::string(value) + "`";
}

// Drops the parser's own error text, since the callers word theirs around the expected range. The
// bound makes the later casts to `std::size_t` lossless.
std::optional<std::uint64_t> decimal(std::string_view value) {
    const auto parsed = parse_decimal_up_to(value, std::numeric_limits<std::size_t>::max());
    if (const auto* number = std::get_if<std::uint64_t>(&parsed)) {
        return *number;
    }
    return std::nullopt;
}

}  // namespace

std::variant<std::optional<shard_choice>, setting_failure> parse_shard_settings(
    const std::optional<std::string>& total, const std::optional<std::string>& index) {
    if (!total && !index) {
        return std::optional<shard_choice>{};
    }
    if (!index) {
        return setting_failure{quoted(shard_total_variable, *total) + ", but " +
                               std::string(shard_index_variable) + " is not set."};
    }
    if (!total) {
        return setting_failure{quoted(shard_index_variable, *index) + ", but " +
                               std::string(shard_total_variable) + " is not set."};
    }
    // The total comes first because the index is measured against it. With total 4, the indexes 0
    // to 3 pass and 4 is refused; a total of 0 would leave no valid index.
    const auto total_number = decimal(*total);
    if (!total_number || *total_number == 0) {
        return setting_failure{quoted(shard_total_variable, *total) +
                               ", should be a positive integer."};
    }
    const auto index_number = decimal(*index);
    if (!index_number || *index_number >= *total_number) {
        return setting_failure{quoted(shard_index_variable, *index) +
                               ", should be an integer below " + std::string(shard_total_variable) +
                               " (" + std::to_string(*total_number) + ")."};
    }
    return std::optional<shard_choice>{shard_choice{static_cast<std::size_t>(*total_number),
                                                    static_cast<std::size_t>(*index_number)}};
}

std::variant<engine_settings, setting_failure> read_engine_settings(const setting_lookup& lookup) {
    engine_settings settings;
    auto shard = parse_shard_settings(lookup(shard_total_variable), lookup(shard_index_variable));
    if (auto* failure = std::get_if<setting_failure>(&shard)) {
        return std::move(*failure);
    }
    // An empty optional here means no sharding, which is a success and not a failure.
    settings.shard = std::get<std::optional<shard_choice>>(shard);
    settings.shard_status_file = lookup(shard_status_file_variable);
    settings.junit_file = lookup(junit_file_variable);
    settings.premature_exit_file = lookup(premature_exit_file_variable);
    return settings;
}

}  // namespace vesk_test::runner
