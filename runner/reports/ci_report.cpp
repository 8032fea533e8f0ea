/*
 * Collects the results of a run into a ci_suite, the model that ci_document renders. The
 * constructor sets the suite's name, which later class names build on; case_result and not_run
 * append cases in the order they are called, and run_end fills in the total time. These methods
 * write no output themselves, so the suite is complete only after the last of them has run.
 */
#include "runner/reports/ci_report.hpp"

#include "platform/system/env.hpp"
#include "runner/reports/format.hpp"
#include "runner/reports/machine_text.hpp"

namespace vesk_test::runner {

namespace {

using kind = case_outcome::kind;

// "signal 11 (SIGSEGV)" gives "SIGSEGV": the ending's own name; "crash"
// for an ending without one ("exit status 3").
std::string crash_type(std::string_view message) {
    const std::size_t open = message.rfind('(');
    const std::size_t close = message.rfind(')');
    // The npos tests come first because open + 2 would wrap for npos. In "signal 11 (SIGSEGV)"
    // open is 10 and close is 18, so the 7 characters from 11 are taken. Empty parentheses fall
    // back to "crash".
    if (open == std::string_view::npos || close == std::string_view::npos || close < open + 2) {
        return "crash";
    }
    return std::string(message.substr(open + 1, close - open - 1));
}

// One try of the case `done` names: `outcome`, `output` and `failure_text`
// are the try's, the rest the case's.
ci_try try_of(const completed_case& done, const case_outcome& outcome, const std::string& output,
              const std::string& failure_text, bool show_output) {
    ci_try t;
    // Passed and ignored tries return early, the first with output only on request and the second
    // with none. The failing kinds break out of the switch and keep their output whatever
    // `show_output` says. The caller sets `seconds`.
    switch (outcome.type) {
        case kind::ok:
        case kind::bench:
            t.ending = ci_ending::passed;
            if (show_output) {
                t.output = output;
            }
            return t;
        case kind::ignored:
            t.ending = ci_ending::skipped;
            t.text = done.descriptor.ignore_message ? std::string(*done.descriptor.ignore_message)
                                                    : std::string();
            return t;
        case kind::failed:
            t.ending = ci_ending::failed;
            t.type = "assert";
            // An element without text would tell a reader nothing, so a failure that left no
            // report gets a fixed sentence.
            t.text = failure_text.empty() ? "the test failed" : failure_text;
            break;
        case kind::failed_with_message:
            t.ending = ci_ending::failed;
            t.type = "assert";
            t.text = outcome.message;
            break;
        case kind::time_limit_exceeded:
            t.ending = ci_ending::failed;
            t.type = "timeout";
            t.text = "time limit exceeded";
            break;
        case kind::timed_out:
            t.ending = ci_ending::failed;
            t.type = "timeout";
            t.text = outcome.message;
            break;
        case kind::crashed:
            t.ending = ci_ending::error;
            t.type = crash_type(outcome.message);
            t.text = outcome.message;
            break;
        case kind::stopped:
            t.ending = ci_ending::error;
            t.type = "interrupted";
            t.text = outcome.message;
            break;
    }
    t.output = output;
    return t;
}

}  // namespace

ci_report_writer::ci_report_writer(const writer_context& context, std::string suite_name)
    : show_output_(context.show_output) {
    suite_.name = std::move(suite_name);
    // Flaky cases can only arise when retries are allowed, so the count is offered only then.
    suite_.counts_flakes = context.retries != 0;
}

platform::result<void> ci_report_writer::run_start(std::size_t, std::optional<std::uint64_t>) {
    return {};
}

// Shared by case_result and not_run, so a case is named alike whether it ran or not.
ci_case ci_report_writer::named(const case_descriptor& descriptor) const {
    const junit_names names = junit_names_of(descriptor.kind, descriptor.name.view());
    ci_case c;
    c.name = names.test_name;
    c.class_name = suite_.name;
    // A table or a fixture adds its own part; the generic class words do not.
    if (names.class_name != top_level_class && names.class_name != "integration" &&
        names.class_name != "unknown") {
        c.class_name += "." + names.class_name;
    }
    return c;
}

platform::result<void> ci_report_writer::case_result(const completed_case& done,
                                                     const run_counters&) {
    ci_case c = named(done.descriptor);
    // Earlier tries go in before the final one, because ci_document takes the last entry as the
    // case's result.
    for (const failed_try& earlier : done.earlier_tries) {
        // Passing true keeps the try's output even when its outcome is one that would otherwise
        // hide it.
        ci_try t = try_of(done, earlier.outcome, earlier.output, earlier.failure_text, true);
        t.seconds = seconds_of(earlier.elapsed);
        c.tries.push_back(std::move(t));
    }
    ci_try last = try_of(done, done.outcome, done.output, done.failure_text, show_output_);
    last.seconds = seconds_of(done.elapsed);
    c.tries.push_back(std::move(last));
    suite_.cases.push_back(std::move(c));
    return {};
}

platform::result<bool> ci_report_writer::run_end(const run_counters& counters) {
    if (counters.run_duration) {
        suite_.seconds = seconds_of(*counters.run_duration);
    }
    // The verdict comes from the run's counters, not from the collected suite.
    return counters.failed == 0;
}

platform::result<void> ci_report_writer::not_run(const std::vector<case_descriptor>& cases,
                                                 std::string_view reason) {
    for (const case_descriptor& descriptor : cases) {
        ci_case c = named(descriptor);
        ci_try t;
        // Recorded as skipped with a time of 0, so cases the run never reached still appear in the
        // totals.
        t.ending = ci_ending::skipped;
        t.text = "not run: " + std::string(reason);
        c.tries.push_back(std::move(t));
        suite_.cases.push_back(std::move(c));
    }
    return {};
}

std::string suite_name_of(std::string_view executable_path) {
    std::string name = platform::file_name(executable_path);
    // Removes only the last extension: "a.b.exe" becomes "a.b". A leading dot is not an extension,
    // so ".hidden" stays whole and the name is never erased to nothing.
    if (const std::size_t dot = name.rfind('.'); dot != std::string::npos && dot != 0) {
        name.erase(dot);
    }
    return name.empty() ? std::string("tests") : name;
}

}  // namespace vesk_test::runner
