// The JSON report: every call writes exactly one line with a single write, so
// that no other output on the stream can split it.
#include "platform/system/text.hpp"
#include "runner/reports/format.hpp"
#include "runner/reports/machine.hpp"
#include "runner/reports/machine_text.hpp"
#include "runner/reports/report_output.hpp"

namespace vesk_test::runner {

namespace {

using platform::result;
using kind = case_outcome::kind;

// A JSON string value in its quotes.
std::string quoted(std::string_view bytes) {
    return "\"" + json_escaped(bytes) + "\"";
}

// JSON wants the bare words, whereas std::to_string on a bool would give 1 or 0.
std::string bool_word(bool value) {
    return value ? "true" : "false";
}

// Folds every way of failing into the one word "failed"; result_line adds what tells them apart.
// Benchmarks do not get this far, because case_result sends them to bench_line.
std::string result_word(kind type) {
    switch (type) {
        case kind::ok:
            return "ok";
        case kind::ignored:
            return "ignored";
        case kind::failed:
        case kind::failed_with_message:
        case kind::crashed:
        case kind::timed_out:
        case kind::stopped:
        case kind::time_limit_exceeded:
        case kind::bench:
            break;
    }
    return "failed";
}

// Benchmarks have a line type of their own, with numbers in place of an event. The throughput key
// is present only when a rate other than 0 was recorded, so readers must treat it as optional.
std::string bench_line(const completed_case& done) {
    const bench_summary& bench = done.outcome.bench;
    std::string line = "{ \"type\": \"bench\", \"name\": " + quoted(done.descriptor.name.view()) +
                       ", \"median\": " + shortest_plain(bench.median) +
                       ", \"deviation\": " + shortest_plain(bench.deviation);
    if (bench.mb_per_second != 0) {
        line += ", \"mib_per_second\": " + std::to_string(bench.mb_per_second);
    }
    return line + " }\n";
}

// Starts with the fields that every result has and appends the optional ones only when there is
// something to say. A case that took 250 ms gets "exec_time": 0.25, and one without a measured
// duration gets no such key.
std::string result_line(const completed_case& done, bool show_output) {
    std::string line = "{ \"type\": \"test\", \"name\": " + quoted(done.descriptor.name.view()) +
                       ", \"event\": \"" + result_word(done.outcome.type) + "\"";
    if (done.duration) {
        line += ", \"exec_time\": " + shortest_plain(seconds_of(*done.duration));
    }
    // Captured output of a passed case appears only on request; for any other outcome it is
    // included whenever there is some. It is decoded before it is escaped, since a case may print
    // bytes that are not valid text.
    if (!done.output.empty() && (show_output || done.outcome.type != kind::ok)) {
        line += ", \"stdout\": " + quoted(platform::decode_lossy(done.output));
    }
    // At most one of these branches applies. The message of the outcome itself comes first, so the
    // descriptor's ignore message is used only when the outcome brought none.
    if (done.outcome.has_message()) {
        line += ", \"message\": " + quoted(done.outcome.message);
    } else if (done.outcome.type == kind::ignored && done.descriptor.ignore_message) {
        line += ", \"message\": " + quoted(*done.descriptor.ignore_message);
    } else if (done.outcome.type == kind::time_limit_exceeded) {
        line += ", \"reason\": \"time limit exceeded\"";
    }
    // Both keys are missing for a case that ran once. One that failed all of 3 tries gets "flaky":
    // false and "tries": 3, which sets it apart from a case that passed on a retry.
    if (done.tries() > 1) {
        line += ", \"flaky\": " + bool_word(done.flaky()) +
                ", \"tries\": " + std::to_string(done.tries());
    }
    return line + " }\n";
}

// Each method puts its whole line together in memory before the single write. Apart from the two
// settings it keeps no state about the run: the totals come from the counters handed to run_end.
class json_writer : public report_writer {
  public:
    // Colour stays off whatever the context says, as colour codes between the values would make
    // the lines invalid JSON.
    explicit json_writer(const writer_context& context)
        : show_output_(context.show_output), retries_(context.retries), out_(false) {}

    result<void> run_start(std::size_t count, std::optional<std::uint64_t> seed) override {
        std::string line = "{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": " +
                           std::to_string(count);
        if (seed) {
            line += ", \"shuffle_seed\": " + std::to_string(*seed);
        }
        return out_.write(line + " }\n");
    }

    result<void> case_start(const case_descriptor& d) override {
        return out_.write("{ \"type\": \"test\", \"event\": \"started\", \"name\": " +
                          quoted(d.name.view()) + " }\n");
    }

    // Despite its event name this line is a notice about a case that is still running, not its
    // result; readers should go on waiting for the result line.
    result<void> long_running(const case_descriptor& d) override {
        return out_.write("{ \"type\": \"test\", \"event\": \"timeout\", \"name\": " +
                          quoted(d.name.view()) + " }\n");
    }

    result<void> case_result(const completed_case& done, const run_counters&) override {
        if (done.outcome.type == kind::bench) {
            return out_.write(bench_line(done));
        }
        return out_.write(result_line(done, show_output_));
    }

    result<bool> run_end(const run_counters& c) override {
        std::string line = "{ \"type\": \"suite\", \"event\": \"" +
                           std::string(c.failed == 0 ? "ok" : "failed") +
                           "\", \"passed\": " + std::to_string(c.passed) +
                           ", \"failed\": " + std::to_string(c.failed) +
                           ", \"ignored\": " + std::to_string(c.ignored) +
                           ", \"measured\": " + std::to_string(c.measured) +
                           ", \"filtered_out\": " + std::to_string(c.filtered_out);
        // Depends on whether retries were allowed, not on whether any happened: with retries on
        // and no flaky case the key is present with the value 0.
        if (retries_ != 0) {
            line += ", \"flaky\": " + std::to_string(c.flaky.size());
        }
        if (c.run_duration) {
            line += ", \"exec_time\": " + shortest_plain(seconds_of(*c.run_duration));
        }
        // A failed write is passed on as an error, so it cannot be mistaken for a run with failing
        // cases.
        if (auto written = out_.write(line + " }\n"); !written) {
            return written.err();
        }
        return c.failed == 0;
    }

  private:
    bool show_output_;
    std::size_t retries_;
    report_output out_;
};

// Frames the discovered cases between a discovery line and a completed line; the totals are
// counted by the caller and arrive with the last call.
class json_listing : public listing_writer {
  public:
    json_listing() : out_(false) {}

    result<void> listing_start() override {
        return out_.write("{ \"type\": \"suite\", \"event\": \"discovery\" }\n");
    }

    result<void> listed(const case_descriptor& d, std::string_view kind_word) override {
        // Every key is present on each line: a case without an ignore message gets an empty
        // string. The kind word is the one text put in without escaping, so callers must pass a
        // plain word that needs none.
        const std::string line =
            "{ \"type\": \"" + std::string(kind_word) +
            "\", \"event\": \"discovered\", \"name\": " + quoted(d.name.view()) +
            ", \"ignore\": " + bool_word(d.ignore) +
            ", \"ignore_message\": " + quoted(d.ignore_message.value_or("")) +
            ", \"source_path\": " + quoted(d.source_path) +
            ", \"start_line\": " + std::to_string(d.start_line) +
            ", \"start_col\": " + std::to_string(d.start_col) +
            ", \"end_line\": " + std::to_string(d.end_line) +
            ", \"end_col\": " + std::to_string(d.end_col) + " }\n";
        return out_.write(line);
    }

    result<void> listing_end(std::size_t tests, std::size_t benchmarks,
                             std::size_t ignored) override {
        // The total is the sum of tests and benchmarks; ignored cases are not added on top. For 3
        // tests, 1 benchmark and 2 ignored it is 4.
        return out_.write(
            "{ \"type\": \"suite\", \"event\": \"completed\", \"tests\": " + std::to_string(tests) +
            ", \"benchmarks\": " + std::to_string(benchmarks) +
            ", \"total\": " + std::to_string(tests + benchmarks) +
            ", \"ignored\": " + std::to_string(ignored) + " }\n");
    }

  private:
    report_output out_;
};

}  // namespace

std::unique_ptr<report_writer> make_json_writer(const writer_context& context) {
    return std::make_unique<json_writer>(context);
}

std::unique_ptr<listing_writer> make_json_listing() {
    return std::make_unique<json_listing>();
}

}  // namespace vesk_test::runner
