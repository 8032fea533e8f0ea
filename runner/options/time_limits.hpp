// Warn and critical durations of cases, by kind.
#pragma once

#include <chrono>

#include "runner/execution/case.hpp"

namespace vesk_test::runner {

// Durations of nanosecond resolution, set from whole milliseconds; warn <= critical.
struct limit_pair {
    std::chrono::nanoseconds warn{};
    std::chrono::nanoseconds critical{};
};

// Present only when durations are measured (--report-time / --ensure-time).
struct time_limits {
    // A case that reaches its critical limit fails.
    bool enforce = false;
    limit_pair unit{std::chrono::milliseconds(50), std::chrono::milliseconds(100)};
    limit_pair integration{std::chrono::milliseconds(500), std::chrono::milliseconds(1000)};
    limit_pair doc_example{std::chrono::milliseconds(500), std::chrono::milliseconds(1000)};
};

// The pair for a case kind; `unknown` cases have a fixed 60 s / 120 s pair.
inline limit_pair limits_for(const time_limits& limits, case_kind kind) {
    switch (kind) {
        case case_kind::unit:
            return limits.unit;
        case case_kind::integration:
            return limits.integration;
        case case_kind::doc_example:
            return limits.doc_example;
        case case_kind::unknown:
            break;
    }
    return {std::chrono::seconds(60), std::chrono::seconds(120)};
}

}  // namespace vesk_test::runner
