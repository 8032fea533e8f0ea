// The report writers' interface: run events and listing calls from the run driver.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system/result.hpp"
#include "runner/execution/execution.hpp"
#include "runner/options/time_limits.hpp"

namespace vesk_test::runner {

// A case as the counters keep it: descriptor and (possibly annotated) output.
struct counted_case {
    case_descriptor descriptor;
    std::string output;
};

// Kept by the run driver on the main thread; read by the report writers.
struct run_counters {
    std::size_t total = 0;
    std::size_t passed = 0;
    std::size_t failed = 0;
    std::size_t ignored = 0;
    std::size_t measured = 0;
    std::size_t filtered_out = 0;
    std::optional<std::chrono::nanoseconds> run_duration;
    std::vector<counted_case> failures;
    std::vector<counted_case> time_failures;
    // Kept only when the report shows the output of passed cases.
    std::vector<counted_case> passes;
    std::vector<counted_case> ignores;
    // Names of the cases that passed on a retry, in the order they finished.
    std::vector<std::string> flaky;
};

// Answers the run driver's events, in its order. Every call may fail with an
// output error, which stops the run.
class report_writer {
  public:
    virtual ~report_writer() = default;
    virtual platform::result<void> run_start(std::size_t count,
                                             std::optional<std::uint64_t> shuffle_seed) = 0;
    virtual platform::result<void> case_start(const case_descriptor& descriptor) = 0;
    virtual platform::result<void> long_running(const case_descriptor& descriptor) = 0;
    // `before` holds the counters as they stood before this case is counted.
    virtual platform::result<void> case_result(const completed_case& done,
                                               const run_counters& before) = 0;
    // Writes the end of the report; true when no case failed.
    virtual platform::result<bool> run_end(const run_counters& counters) = 0;
    // After the run end of a run that ended early (a crash, exit called in
    // a case, a stop from outside): the cases that never started and why
    // ("the run ended after a crash"). A writer that tells nothing of them
    // keeps this one.
    virtual platform::result<void> not_run(const std::vector<case_descriptor>& cases,
                                           std::string_view reason) {
        (void)cases;
        (void)reason;
        return {};
    }
};

// Answers list mode: start, one call per listed case, end.
class listing_writer {
  public:
    virtual ~listing_writer() = default;
    virtual platform::result<void> listing_start() = 0;
    // `kind_word` is "test" or "benchmark".
    virtual platform::result<void> listed(const case_descriptor& descriptor,
                                          std::string_view kind_word) = 0;
    virtual platform::result<void> listing_end(std::size_t tests, std::size_t benchmarks,
                                               std::size_t ignored) = 0;
};

// What a report writer is made with.
struct writer_context {
    bool colour = false;
    bool parallel = false;
    // Length of the longest registered benchmark name (0 without benchmarks).
    std::size_t bench_name_width = 0;
    std::optional<time_limits> limits;
    bool show_output = false;
    // How many more times a failed case runs (VESK_TEST_RETRIES); 0: never.
    std::size_t retries = 0;
};

}  // namespace vesk_test::runner
