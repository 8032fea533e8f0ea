// The environment protocol that distributed test engines speak: which share of
// the cases this process runs, and the files through which the engine learns
// how the run went.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "runner/options/options.hpp"
#include "runner/options/settings.hpp"

namespace vesk_test::runner {

inline constexpr std::string_view shard_total_variable = "TEST_TOTAL_SHARDS";
inline constexpr std::string_view shard_index_variable = "TEST_SHARD_INDEX";
inline constexpr std::string_view shard_status_file_variable = "TEST_SHARD_STATUS_FILE";
inline constexpr std::string_view junit_file_variable = "XML_OUTPUT_FILE";
inline constexpr std::string_view premature_exit_file_variable = "TEST_PREMATURE_EXIT_FILE";

// This process runs the selected cases at positions index, index + total, ...
struct shard_choice {
    std::size_t total = 1;
    std::size_t index = 0;
};

// What the engine asks of a run; every member is absent when its variables are unset.
struct engine_settings {
    std::optional<shard_choice> shard;
    // Touched at the start, so the engine knows that the runner shards.
    std::optional<std::string> shard_status_file;
    // Receives the run's JUnit document, whatever the report format.
    std::optional<std::string> junit_file;
    // Exists from the start until the process ends in an orderly way.
    std::optional<std::string> premature_exit_file;
};

// The two shard variables' values (nullopt when unset): no shard when both are
// unset; otherwise both must be decimal numbers with total > 0 and index < total.
std::variant<std::optional<shard_choice>, setting_failure> parse_shard_settings(
    const std::optional<std::string>& total, const std::optional<std::string>& index);

// Reads every variable of the protocol through `lookup`.
std::variant<engine_settings, setting_failure> read_engine_settings(const setting_lookup& lookup);

}  // namespace vesk_test::runner
