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

// For a case that ran more than once, of at most `most_tries`:
// "(flaky: passed on try 2 of 3)", or "(failed all 3 tries)".
std::string tries_note(const completed_case& done, std::size_t most_tries);

// "\nflaky tests (passed on a retry): a, b\n" over the names sorted; empty
// without flaky cases.
std::string flaky_line(std::vector<std::string> names);

// A titled section over some counted cases, with their output blocks.
std::string result_section(std::string_view title, const std::vector<counted_case>& cases);

// The line after the summary of a run that ended early, over the names
// sorted: "2 tests did not run: a, b (the run ended after a crash)\n\n";
// empty without such cases.
std::string not_run_line(const std::vector<case_descriptor>& cases, std::string_view reason);

// Writes the summary line, its word coloured.
platform::result<void> write_summary(report_output& out, const run_counters& counters);

}  // namespace vesk_test::runner
