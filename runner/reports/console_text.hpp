// Pieces of text the pretty and terse reports share.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "runner/reports/report.hpp"
#include "runner/reports/report_output.hpp"

namespace vesk_test::runner {

// The name as reports show it: padded with blanks to `width` when marked so.
std::string display_name(const case_descriptor& descriptor, std::size_t width);

// "test <name> ... " or "test <name> - <mode> ... ".
std::string case_label(const case_descriptor& descriptor, std::size_t width);

// "\nrunning <n> test(s)[ (shuffle seed: <s>)]\n".
std::string run_start_line(std::size_t count, std::optional<std::uint64_t> seed);

// "test <name> has been running for over 60 seconds\n".
std::string long_running_line(const case_descriptor& descriptor, std::size_t width);

// A titled section over some counted cases, with their output blocks.
std::string result_section(std::string_view title, const std::vector<counted_case>& cases);

// Writes the summary line, its word coloured.
platform::result<void> write_summary(report_output& out, const run_counters& counters);

}  // namespace vesk_test::runner
