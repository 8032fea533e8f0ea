// The JUnit report: the declaration at the run start, then every result is
// recorded and the rest of the document is written, on the same line, at the
// run end.
#include <functional>
#include <vector>

#include "runner/reports/format.hpp"
#include "runner/reports/machine.hpp"
#include "runner/reports/machine_text.hpp"
#include "runner/reports/report_output.hpp"

namespace vesk_test::runner {

namespace {

using platform::result;
using kind = case_outcome::kind;

// What the document needs of one case result.
struct recorded_case {
    // These are copies because the completed case is only lent to case_result, while the elements
    // are rendered at the run end.
    case_descriptor descriptor;
    case_outcome outcome;
    std::chrono::nanoseconds duration{0};
    std::string output;
};

// A name in an attribute: a template case's `<` and `>`, a table label's
// `&` or `"`, as references; any other name is written as it is.
std::string name_attribute(std::string_view name) {
    return xml_escaped(name, {{'&', "&amp;"}, {'<', "&lt;"}, {'>', "&gt;"}, {'"', "&quot;"}});
}

// Leaves the opening tag without its closing bracket, so that the caller can either end the
// element at once or go on with children. Both names are escaped here and must be passed in raw.
std::string testcase_open(const junit_names& names, std::string_view class_prefix,
                          const std::string& time) {
    return "<testcase classname=\"" + name_attribute(std::string(class_prefix) + names.class_name) +
           "\" name=\"" + name_attribute(names.test_name) + "\" time=\"" + time + "\"";
}

std::string system_out(const std::string& output) {
    return "<system-out>" + cdata_block(output) + "</system-out>";
}

// The element of one recorded case; ignored cases have none.
std::string testcase_element(const recorded_case& r, bool show_output) {
    // The full case name is split into a class part and a test part, guided by the kind of the
    // case.
    const junit_names names = junit_names_of(r.descriptor.kind, r.descriptor.name.view());
    const std::string time = shortest_plain(seconds_of(r.duration));
    switch (r.outcome.type) {
        case kind::ignored:
            return "";
        case kind::bench:
            // A benchmark reports the sum from its summary as the time instead of the recorded
            // duration, and its class name gets a prefix that keeps it apart from ordinary tests.
            return testcase_open(names, "benchmark::", shortest_plain(r.outcome.bench.sum)) + " />";
        case kind::ok:
            // Output of a passed case is shown only on request. Failed cases further down include
            // theirs regardless of that setting, but the time limit branch leaves it out.
            if (r.output.empty() || !show_output) {
                return testcase_open(names, "", time) + "/>";
            }
            return testcase_open(names, "", time) + ">" + system_out(r.output) + "</testcase>";
        case kind::time_limit_exceeded:
            return testcase_open(names, "", time) + "><failure type=\"timeout\"/></testcase>";
        case kind::failed:
        case kind::failed_with_message:
        case kind::crashed:
        case kind::timed_out:
        case kind::stopped:
            break;
    }
    // The remaining kinds of failure share one form: a failure child, with the message as an
    // attribute if there is one, followed by the captured output if there is any.
    std::string element = testcase_open(names, "", time) + ">";
    if (r.outcome.has_message()) {
        element +=
            "<failure message=\"" + xml_attribute(r.outcome.message) + "\" type=\"assert\"/>";
    } else {
        element += "<failure type=\"assert\"/>";
    }
    if (!r.output.empty()) {
        element += system_out(r.output);
    }
    return element + "</testcase>";
}

// Where the document's pieces go: standard output, or a string in memory.
using document_sink = std::function<result<void>(std::string_view)>;

// Collects results and knows nothing of where the text goes; the sink decides that. It is called
// twice in a complete run, for the declaration and for all the rest, and the pieces must be joined
// in that order.
class junit_writer : public report_writer {
  public:
    junit_writer(const writer_context& context, document_sink sink)
        : show_output_(context.show_output), sink_(std::move(sink)) {}

    result<void> run_start(std::size_t, std::optional<std::uint64_t>) override {
        return sink_("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    }

    result<void> case_start(const case_descriptor&) override { return {}; }

    result<void> long_running(const case_descriptor&) override { return {}; }

    result<void> case_result(const completed_case& done, const run_counters&) override {
        // A case without a measured duration is recorded as zero, because the time attribute is
        // written for every element; it then reads "0".
        records_.push_back(recorded_case{done.descriptor, done.outcome,
                                         done.duration.value_or(std::chrono::nanoseconds{0}),
                                         done.output});
        return {};
    }

    result<bool> run_end(const run_counters& c) override {
        // The suite's opening tag carries the totals and precedes the elements, which is why
        // nothing of it can be written until all results are in. Ignored cases show up only in the
        // skipped count, as testcase_element returns an empty string for them.
        std::string rest =
            "<testsuites><testsuite name=\"test\" package=\"test\" id=\"0\" "
            "errors=\"0\" failures=\"" +
            std::to_string(c.failed) + "\" tests=\"" + std::to_string(c.total) + "\" skipped=\"" +
            std::to_string(c.ignored) + "\" >";
        for (const recorded_case& r : records_) {
            rest += testcase_element(r, show_output_);
        }
        rest += "<system-out/><system-err/></testsuite></testsuites>\n";
        if (auto written = sink_(rest); !written) {
            return written.err();
        }
        return c.failed == 0;
    }

  private:
    bool show_output_;
    document_sink sink_;
    std::vector<recorded_case> records_;
};

}  // namespace

std::unique_ptr<report_writer> make_junit_writer(const writer_context& context) {
    // The output is created in the capture and lives inside the sink, so it lasts as long as the
    // writer. The lambda is mutable because a captured object is const otherwise.
    return std::make_unique<junit_writer>(
        context,
        [out = report_output(false)](std::string_view text) mutable { return out.write(text); });
}

std::unique_ptr<report_writer> make_junit_document_writer(const writer_context& context,
                                                          std::string& document) {
    // The string is captured by reference and must outlive the writer. Text is appended and the
    // string is never cleared, so whatever the caller left in it stays in front of the
    // declaration.
    return std::make_unique<junit_writer>(context, [&document](std::string_view text) {
        document += text;
        return result<void>{};
    });
}

}  // namespace vesk_test::runner
