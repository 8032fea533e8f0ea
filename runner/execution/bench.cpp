/*
 * Times a routine in batches, doubling the batch until it is long enough to measure, then
 * summarises fifty samples of that size. When not measuring, the routine runs once and the summary
 * stays zero.
 */
#include "runner/execution/bench.hpp"

#include <algorithm>
#include <chrono>
#include <vector>

namespace vesk_test::runner {

namespace {

using clock_type = std::chrono::steady_clock;

double ns_per_iter(const std::function<void()>& routine, std::uint64_t iterations) {
    const auto start = clock_type::now();
    for (std::uint64_t i = 0; i < iterations; ++i) {
        routine();
    }
    const std::chrono::duration<double, std::nano> elapsed = clock_type::now() - start;
    return elapsed.count() / static_cast<double>(iterations);
}

}  // namespace

void bencher::iter(const std::function<void()>& routine) {
    if (!measure_) {
        routine();
        return;
    }
    // Warm up, and find an iteration count that makes one sample about 1 ms.
    std::uint64_t iterations = 1;
    // A 300 ns routine stops at 4096 iterations, about 1.23 ms. The cap ends the doubling for
    // routines too cheap to reach 1 ms.
    while (iterations < (1u << 30)) {
        const double per_iter = ns_per_iter(routine, iterations);
        if (per_iter * static_cast<double>(iterations) >= 1e6) {
            break;
        }
        iterations *= 2;
    }
    constexpr int sample_count = 50;
    std::vector<double> samples;
    for (int i = 0; i < sample_count; ++i) {
        samples.push_back(ns_per_iter(routine, iterations));
    }
    std::sort(samples.begin(), samples.end());
    // The count is even, so the median averages the two middle samples, 24 and 25.
    summary_.median = (samples[sample_count / 2 - 1] + samples[sample_count / 2]) / 2;
    summary_.deviation = samples.back() - samples.front();
    summary_.sum = 0;
    for (const double s : samples) {
        summary_.sum += s;
    }
    // One byte per nanosecond is 1000 MB/s: 4096 bytes in 2048 ns give 2000.
    summary_.mb_per_second =
        bytes == 0 || summary_.median <= 0
            ? 0
            : static_cast<std::uint64_t>(static_cast<double>(bytes) * 1000.0 / summary_.median);
}

}  // namespace vesk_test::runner
