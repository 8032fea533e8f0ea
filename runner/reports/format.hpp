// Number and duration renderings shared by the reports and the result log.
#pragma once

#include <chrono>
#include <string>

#include "runner/execution/bench.hpp"

namespace vesk_test::runner {

// Seconds with exactly three decimals and "s": 0.123s.
std::string case_duration_text(std::chrono::nanoseconds d);

// Seconds with exactly two decimals and "s": 1.50s.
std::string run_duration_text(std::chrono::nanoseconds d);

// 1,234,567.89 — groups of thousands, two decimals.
std::string with_thousands(double value);

// "<median, right-aligned in 14> ns/iter (+/- <deviation>)[ = <n> MB/s]".
std::string bench_summary_text(const bench_summary& bench);

// Shortest decimal that reads back to the same double, plain notation, no
// decimal point for whole values: 1, 0.25, 0.0000012.
std::string shortest_plain(double value);

// Seconds as a double: whole seconds plus nanoseconds / 10^9.
double seconds_of(std::chrono::nanoseconds d);

}  // namespace vesk_test::runner
