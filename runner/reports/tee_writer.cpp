/*
 * Fans run events out to two owned writers, one after the other on the calling thread. Most events
 * share one helper that stops at the first error; the run end is handled apart because it carries
 * a verdict as well as a possible error. Both writers receive the same arguments by reference or
 * as plain values.
 */
#include "runner/reports/tee_writer.hpp"

namespace vesk_test::runner {

namespace {

using platform::result;

class tee_writer : public report_writer {
  public:
    tee_writer(std::unique_ptr<report_writer> first, std::unique_ptr<report_writer> second)
        : first_(std::move(first)), second_(std::move(second)) {}

    result<void> run_start(std::size_t count, std::optional<std::uint64_t> seed) override {
        return both([&](report_writer& w) { return w.run_start(count, seed); });
    }

    result<void> case_start(const case_descriptor& descriptor) override {
        return both([&](report_writer& w) { return w.case_start(descriptor); });
    }

    result<void> long_running(const case_descriptor& descriptor) override {
        return both([&](report_writer& w) { return w.long_running(descriptor); });
    }

    result<void> case_result(const completed_case& done, const run_counters& before) override {
        return both([&](report_writer& w) { return w.case_result(done, before); });
    }

    result<bool> run_end(const run_counters& counters) override {
        const result<bool> verdict = first_->run_end(counters);
        if (!verdict) {
            return verdict;
        }
        // Only an error of the second writer matters here; its own true or false is dropped. The
        // first writer has already finished its report by then.
        if (const result<bool> other = second_->run_end(counters); !other) {
            return other;
        }
        return verdict;
    }

    result<void> not_run(const std::vector<case_descriptor>& cases,
                         std::string_view reason) override {
        return both([&](report_writer& w) { return w.not_run(cases, reason); });
    }

  private:
    // Calls `event` once per writer, so a callable passed here must not move from what it
    // captures. When the first writer fails, the second does not see the event at all.
    template <class Event>
    result<void> both(const Event& event) {
        if (auto done = event(*first_); !done) {
            return done;
        }
        return event(*second_);
    }

    std::unique_ptr<report_writer> first_;
    std::unique_ptr<report_writer> second_;
};

}  // namespace

std::unique_ptr<report_writer> make_tee_writer(std::unique_ptr<report_writer> first,
                                               std::unique_ptr<report_writer> second) {
    return std::make_unique<tee_writer>(std::move(first), std::move(second));
}

}  // namespace vesk_test::runner
