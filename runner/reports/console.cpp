// The pretty and terse reports, and the console listings.
#include "platform/system/text.hpp"
#include "runner/reports/console_text.hpp"
#include "runner/reports/format.hpp"
#include "runner/reports/writers.hpp"

namespace vesk_test::runner {

namespace {

using platform::result;
using kind = case_outcome::kind;

// Stops at the first failed write and hands its error back.
#define VESK_TRY(expression)               \
    do {                                   \
        if (auto r_ = (expression); !r_) { \
            return r_.err();               \
        }                                  \
    } while (false)

// Finishes a line that already carries the case label: the coloured word, then the summary and the
// line break as plain text. If the first write fails the second is not tried.
result<void> write_bench(report_output& out, const completed_case& done) {
    VESK_TRY(out.write("bench", colour::cyan));
    return out.write(": " + bench_summary_text(done.outcome.bench) + "\n");
}

// Gives each case a line of its own. When cases run one after another the label goes out at the
// start and the result completes the same line; in a parallel run both wait for the result,
// because the lines of cases that overlap would otherwise run into each other.
class pretty_writer : public report_writer {
  public:
    explicit pretty_writer(const writer_context& context)
        : context_(context), out_(context.colour) {}

    result<void> run_start(std::size_t count, std::optional<std::uint64_t> seed) override {
        return out_.write(run_start_line(count, seed));
    }

    result<void> case_start(const case_descriptor& d) override {
        if (context_.parallel) {
            return {};
        }
        return out_.write(case_label(d, context_.bench_name_width));
    }

    result<void> long_running(const case_descriptor& d) override {
        return out_.write(long_running_line(d, context_.bench_name_width));
    }

    result<void> case_result(const completed_case& done, const run_counters&) override {
        if (context_.parallel) {
            VESK_TRY(out_.write(case_label(done.descriptor, context_.bench_name_width)));
        }
        switch (done.outcome.type) {
            case kind::ok:
                VESK_TRY(out_.write("ok", colour::green));
                break;
            case kind::failed:
            case kind::failed_with_message:
            case kind::crashed:
            case kind::timed_out:
            case kind::stopped:
                VESK_TRY(out_.write("FAILED", colour::red));
                break;
            case kind::time_limit_exceeded:
                VESK_TRY(out_.write("FAILED (time limit exceeded)", colour::red));
                break;
            case kind::ignored: {
                const auto& message = done.descriptor.ignore_message;
                // A reason joins the word in one coloured piece, so a case ignored with "needs
                // network" reads "ignored, needs network".
                VESK_TRY(out_.write(message ? "ignored, " + std::string(*message) : "ignored",
                                    colour::yellow));
                break;
            }
            case kind::bench:
                // Leaves early because write_bench ends the line itself; a benchmark therefore
                // shows neither a tries note nor a duration.
                return write_bench(out_, done);
        }
        // The first run counts as a try, hence retries + 1: with 2 retries the note says "of 3".
        // Yellow marks a case that passed in the end; a retried case that failed or was skipped
        // gets red.
        if (done.tries() > 1) {
            VESK_TRY(out_.write(" "));
            VESK_TRY(out_.write(tries_note(done, context_.retries + 1),
                                done.flaky() ? colour::yellow : colour::red));
        }
        VESK_TRY(write_duration(done));
        return out_.write("\n");
    }

    // The value tells whether the run had no failures, while an error means that a write failed;
    // callers have to keep the two apart.
    result<bool> run_end(const run_counters& c) override {
        if (context_.show_output) {
            VESK_TRY(out_.write(result_section("successes", c.passes)));
        }
        if (c.failed != 0) {
            // Both checks are needed because result_section prints its title even for an empty
            // list, and a run may have failures of one sort only.
            if (!c.failures.empty()) {
                VESK_TRY(out_.write(result_section("failures", c.failures)));
            }
            if (!c.time_failures.empty()) {
                VESK_TRY(
                    out_.write(result_section("failures (time limit exceeded)", c.time_failures)));
            }
        }
        VESK_TRY(write_summary(out_, c));
        return c.failed == 0;
    }

    result<void> not_run(const std::vector<case_descriptor>& cases,
                         std::string_view reason) override {
        return out_.write(not_run_line(cases, reason));
    }

  private:
    // Writes nothing, and still succeeds, when no limits were configured or the case has no
    // measured duration.
    result<void> write_duration(const completed_case& done) {
        if (!context_.limits || !done.duration) {
            return {};
        }
        const std::string text = " <" + case_duration_text(*done.duration) + ">";
        const limit_pair limits = limits_for(*context_.limits, done.descriptor.kind);
        // The critical limit is tested first, as a duration beyond it is normally beyond the
        // warning limit too. Both bounds are inclusive: with limits of 50 ms and 100 ms, exactly
        // 50 ms is yellow and 100 ms is red.
        if (*done.duration >= limits.critical) {
            return out_.write(text, colour::red);
        }
        if (*done.duration >= limits.warn) {
            return out_.write(text, colour::yellow);
        }
        return out_.write(text);
    }

    writer_context context_;
    report_output out_;
};

// Packs passed and ignored cases into rows of single marks, and gives failures and benchmarks full
// lines. The row length and result count carry over from one case_result call to the next, so
// run_start has to come first to set the total shown at the row ends.
class terse_writer : public report_writer {
  public:
    explicit terse_writer(const writer_context& context)
        : context_(context), out_(context.colour) {}

    result<void> run_start(std::size_t count, std::optional<std::uint64_t> seed) override {
        to_run_ = count;
        return out_.write(run_start_line(count, seed));
    }

    result<void> case_start(const case_descriptor& d) override {
        // Only padded names get a label at the start, to be completed by the result on the same
        // line. In a parallel run the label waits and is written together with the benchmark
        // result.
        if (!context_.parallel && d.name.padded()) {
            return out_.write(case_label(d, context_.bench_name_width));
        }
        return {};
    }

    result<void> long_running(const case_descriptor& d) override {
        return out_.write(long_running_line(d, context_.bench_name_width));
    }

    result<void> case_result(const completed_case& done, const run_counters&) override {
        switch (done.outcome.type) {
            case kind::ok:
                return short_result(".", colour::green);
            case kind::ignored:
                return short_result("i", colour::yellow);
            case kind::failed:
            case kind::failed_with_message:
            case kind::crashed:
            case kind::timed_out:
            case kind::stopped:
            case kind::time_limit_exceeded:
                // An open row is closed first so that the name starts on a fresh line. This
                // happens before the failure is counted: if the fourth of 10 cases fails after
                // three dots, the row ends in " 3/10".
                if (line_length_ > 0) {
                    VESK_TRY(progress_mark());
                }
                ++results_;
                VESK_TRY(out_.write(std::string(done.descriptor.name.view()) + " --- "));
                VESK_TRY(out_.write("FAILED", colour::red));
                return out_.write("\n");
            case kind::bench:
                if (context_.parallel) {
                    VESK_TRY(out_.write(case_label(done.descriptor, context_.bench_name_width)));
                }
                return write_bench(out_, done);
        }
        return {};
    }

    result<bool> run_end(const run_counters& c) override {
        if (context_.show_output) {
            VESK_TRY(out_.write(result_section("successes", c.passes)));
        }
        if (c.failed != 0) {
            VESK_TRY(out_.write(result_section("failures", c.failures)));
        }
        VESK_TRY(write_summary(out_, c));
        // A lone ignored case has shown just an "i", so its reason is spelled out after the
        // summary. The size check comes before front(), which must not be called on an empty list.
        if (to_run_ == 1 && c.ignores.size() == 1 && c.ignores.front().descriptor.ignore_message) {
            const case_descriptor& d = c.ignores.front().descriptor;
            VESK_TRY(out_.write("test: " + std::string(d.name.view()) +
                                ", ignore_message: " + std::string(*d.ignore_message) + "\n\n"));
        }
        return c.failed == 0;
    }

    result<void> not_run(const std::vector<case_descriptor>& cases,
                         std::string_view reason) override {
        return out_.write(not_run_line(cases, reason));
    }

  private:
    // Counts the mark only after it was written, then closes the row once it is full.
    result<void> short_result(std::string_view mark, colour c) {
        VESK_TRY(out_.write(mark, c));
        ++results_;
        ++line_length_;
        // The length restarts at 0 with each closed row, so the test first holds at 87 marks: with
        // 200 cases and nothing but marks, the first row ends in " 87/200".
        if (line_length_ % 88 == 87) {
            return progress_mark();
        }
        return {};
    }

    // Every path that ends a row of marks comes through here, which keeps line_length_ at 0
    // whenever the next mark starts a new line.
    result<void> progress_mark() {
        line_length_ = 0;
        return out_.write(" " + std::to_string(results_) + "/" + std::to_string(to_run_) + "\n");
    }

    writer_context context_;
    report_output out_;
    std::size_t to_run_ = 0;
    // Runs on over the whole run, unlike line_length_, which covers the current row only.
    std::size_t results_ = 0;
    std::size_t line_length_ = 0;
};

class console_listing : public listing_writer {
  public:
    explicit console_listing(bool terse) : terse_(terse), out_(false) {}

    result<void> listing_start() override { return {}; }

    result<void> listed(const case_descriptor& d, std::string_view kind_word) override {
        return out_.write(std::string(d.name.view()) + ": " + std::string(kind_word) + "\n");
    }

    // The third count, of ignored cases, is not shown here. A terse listing ends after the names,
    // without totals.
    result<void> listing_end(std::size_t tests, std::size_t benchmarks, std::size_t) override {
        if (terse_) {
            return {};
        }
        // The blank line sets the totals apart from the names, so an empty listing goes without it
        // and reads "0 tests, 0 benchmarks".
        std::string text = tests + benchmarks > 0 ? "\n" : "";
        text += std::to_string(tests) + (tests == 1 ? " test, " : " tests, ");
        text += std::to_string(benchmarks) + (benchmarks == 1 ? " benchmark\n" : " benchmarks\n");
        return out_.write(text);
    }

  private:
    bool terse_;
    report_output out_;
};

}  // namespace

std::unique_ptr<report_writer> make_pretty_writer(const writer_context& context) {
    return std::make_unique<pretty_writer>(context);
}

std::unique_ptr<report_writer> make_terse_writer(const writer_context& context) {
    return std::make_unique<terse_writer>(context);
}

std::unique_ptr<listing_writer> make_console_listing(bool terse) {
    return std::make_unique<console_listing>(terse);
}

}  // namespace vesk_test::runner
