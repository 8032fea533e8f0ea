// The benchmark timer handed to benchmark bodies, and its measurements.
#pragma once

#include <cstdint>
#include <functional>

namespace vesk_test::runner {

// What a measured benchmark reports.
struct bench_summary {
    // Nanoseconds per iteration: median of the samples, slowest minus fastest.
    double median = 0;
    double deviation = 0;
    // Sum of all samples (ns/iter), for the JUnit time of a bench element.
    double sum = 0;
    // Megabytes per second when the benchmark declared bytes per iteration, else 0.
    std::uint64_t mb_per_second = 0;
};

// Handed to a benchmark body, which calls iter() with the routine to measure.
class bencher {
  public:
    explicit bencher(bool measure) : measure_(measure) {}

    // Runs the routine: once when not measuring; else warm-up and timed samples.
    void iter(const std::function<void()>& routine);

    // Bytes each iteration processes, for a throughput figure.
    std::uint64_t bytes = 0;

    const bench_summary& summary() const { return summary_; }

  private:
    bool measure_;
    bench_summary summary_;
};

}  // namespace vesk_test::runner
