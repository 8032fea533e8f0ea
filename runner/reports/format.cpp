/*
 * Renders durations, benchmark figures and plain numbers as text. Durations become a double of
 * seconds first and are then rounded to fixed decimals, while shortest_plain keeps full precision
 * for output that is read back by programs.
 */
#include "runner/reports/format.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace vesk_test::runner {

namespace {

std::string fixed(double value, int decimals) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    return buffer;
}

}  // namespace

double seconds_of(std::chrono::nanoseconds d) {
    // Splitting off the whole seconds keeps the fraction exact until the final sum: 1500000000 ns
    // gives 1 + 500000000 / 1e9 = 1.5.
    const auto whole = std::chrono::duration_cast<std::chrono::seconds>(d);
    const auto nanos = (d - whole).count();
    return static_cast<double>(whole.count()) + static_cast<double>(nanos) / 1e9;
}

std::string case_duration_text(std::chrono::nanoseconds d) {
    return fixed(seconds_of(d), 3) + "s";
}

std::string run_duration_text(std::chrono::nanoseconds d) {
    return fixed(seconds_of(d), 2) + "s";
}

// Takes off one group per step and carries the remainder on. For 1234567.891 the billions give 0
// and are skipped, the millions write "1,", the thousands "234," and the rest "567.89".
std::string with_thousands(double x) {
    std::string out;
    bool written = false;
    for (const double group : {1e9, 1e6, 1e3}) {
        const double part = std::floor(x / group);
        if (written) {
            char buffer[32];
            std::snprintf(buffer, sizeof buffer, "%03.0f,", part);
            out += buffer;
        } else if (part >= 1) {
            out += fixed(part, 0) + ",";
            written = true;
        }
        x = std::fmod(x, group);
    }
    if (written) {
        char buffer[32];
        // After a written group the rest needs its leading zeros, so 1000.5 becomes "1,000.50" and
        // not "1,0.50".
        std::snprintf(buffer, sizeof buffer, "%06.2f", x);
        out += buffer;
    } else {
        out += fixed(x, 2);
    }
    return out;
}

std::string bench_summary_text(const bench_summary& bench) {
    std::string median = with_thousands(bench.median);
    if (median.size() < 14) {
        median.insert(0, 14 - median.size(), ' ');
    }
    std::string text = median + " ns/iter (+/- " + with_thousands(bench.deviation) + ")";
    // A rate of 0 leaves the throughput out.
    if (bench.mb_per_second != 0) {
        text += " = " + std::to_string(bench.mb_per_second) + " MB/s";
    }
    return text;
}

std::string shortest_plain(double value) {
    char buffer[512];
    // The shortest round-trip digits first, then laid out without an exponent.
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (ec != std::errc()) {
        return "0";
    }
    // to_chars writes no terminating null, so the string is built from the end pointer.
    return std::string(buffer, end);
}

}  // namespace vesk_test::runner
