/*
 * Turns case descriptors, results and counters into the wording of the console reports, without
 * keeping any state between calls. All functions but write_summary return a string and leave the
 * writing to the caller; write_summary needs the output itself because its verdict is coloured
 * apart from the text around it. Labels and long-running notices both go through display_name, so
 * a case is padded alike in both. Lists of names are sorted on copies, which makes their order
 * independent of the order in which cases finished.
 */
#include "runner/reports/console_text.hpp"

#include <algorithm>

#include "platform/system/text.hpp"
#include "runner/reports/format.hpp"

namespace vesk_test::runner {

std::string display_name(const case_descriptor& descriptor, std::size_t width) {
    std::string name(descriptor.name.view());
    // The size check also keeps the unsigned subtraction from wrapping. With a width of 10 a
    // padded name of 6 characters gains 4 blanks, and one of 12 stays whole.
    if (descriptor.name.padded() && name.size() < width) {
        name.append(width - name.size(), ' ');
    }
    return name;
}

std::string case_label(const case_descriptor& d, std::size_t width) {
    std::string mode;
    // An ignored case shows no mode, as it is not going to run. Otherwise the first match wins, so
    // a case that is expected to fail reads "must fail" even if compile_fail is set as well.
    if (!d.ignore) {
        if (d.should_fail.expected()) {
            mode = "must fail";
        } else if (d.compile_fail) {
            mode = "compile fail";
        } else if (d.no_run) {
            mode = "compile";
        }
    }
    return "test " + display_name(d, width) + (mode.empty() ? "" : " - " + mode) + " ... ";
}

std::string run_start_line(std::size_t count, std::optional<std::uint64_t> seed) {
    std::string line = "\nrunning " + std::to_string(count) + (count == 1 ? " test" : " tests");
    if (seed) {
        line += " (shuffle seed: " + std::to_string(*seed) + ")";
    }
    return line + "\n";
}

std::string long_running_line(const case_descriptor& descriptor, std::size_t width) {
    return "test " + display_name(descriptor, width) + " has been running for over 60 seconds\n";
}

std::string tries_note(const completed_case& done, std::size_t most_tries) {
    const std::string tries = std::to_string(done.tries());
    if (done.flaky()) {
        return "(flaky: passed on try " + tries + " of " + std::to_string(most_tries) + ")";
    }
    // A skip on a retry neither passes nor fails that try: say what happened.
    if (done.outcome.type == case_outcome::kind::ignored) {
        // With one failed try before the skip and at most 3 tries, this gives "(skipped on try 2
        // of 3 after 1 failed try)".
        const std::size_t failed = done.earlier_tries.size();
        return "(skipped on try " + tries + " of " + std::to_string(most_tries) + " after " +
               std::to_string(failed) + (failed == 1 ? " failed try)" : " failed tries)");
    }
    return "(failed all " + tries + " tries)";
}

std::string flaky_line(std::vector<std::string> names) {
    if (names.empty()) {
        return "";
    }
    std::sort(names.begin(), names.end());
    std::string line = "\nflaky tests (passed on a retry): ";
    for (std::size_t i = 0; i < names.size(); ++i) {
        line += (i == 0 ? "" : ", ") + names[i];
    }
    return line + "\n";
}

// The title appears twice: above the output blocks and again above the names. Without any output
// the two follow each other directly, and an empty list still yields both. Output blocks keep the
// order of the given cases, while the names below are sorted.
std::string result_section(std::string_view title, const std::vector<counted_case>& cases) {
    const std::string header = "\n" + std::string(title) + ":\n";
    std::string text = header;
    const bool any_output = std::any_of(cases.begin(), cases.end(),
                                        [](const counted_case& c) { return !c.output.empty(); });
    if (any_output) {
        text += "\n";
        for (const counted_case& c : cases) {
            if (!c.output.empty()) {
                text += "---- " + std::string(c.descriptor.name.view()) + " stdout ----\n" +
                        platform::decode_lossy(c.output) + "\n";
            }
        }
    }
    text += header;
    std::vector<std::string> names;
    for (const counted_case& c : cases) {
        names.emplace_back(c.descriptor.name.view());
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        text += "    " + name + "\n";
    }
    return text;
}

std::string not_run_line(const std::vector<case_descriptor>& cases, std::string_view reason) {
    // Returning nothing here lets the writers pass the result straight to the output without
    // checking for an empty list themselves.
    if (cases.empty()) {
        return "";
    }
    std::vector<std::string> names;
    for (const case_descriptor& c : cases) {
        names.emplace_back(c.name.view());
    }
    std::sort(names.begin(), names.end());
    std::string line = std::to_string(names.size()) +
                       (names.size() == 1 ? " test did not run: " : " tests did not run: ");
    for (std::size_t i = 0; i < names.size(); ++i) {
        line += (i == 0 ? "" : ", ") + names[i];
    }
    return line + " (" + std::string(reason) + ")\n\n";
}

// Writes in up to four steps and stops at the first failure, returning its error. The verdict
// depends on the failed count alone, so flaky cases are listed above it without turning it red.
platform::result<void> write_summary(report_output& out, const run_counters& c) {
    if (!c.flaky.empty()) {
        if (auto r = out.write(flaky_line(c.flaky)); !r) {
            return r;
        }
    }
    if (auto r = out.write("\ntest result: "); !r) {
        return r;
    }
    const bool ok = c.failed == 0;
    if (auto r = out.write(ok ? "ok" : "FAILED", ok ? colour::green : colour::red); !r) {
        return r;
    }
    std::string rest = ". " + std::to_string(c.passed) + " passed; " + std::to_string(c.failed) +
                       " failed; " + std::to_string(c.ignored) + " ignored; " +
                       std::to_string(c.measured) + " measured; " + std::to_string(c.filtered_out) +
                       " filtered out";
    // The time is left out, rather than shown as zero, when the run was not timed.
    if (c.run_duration) {
        rest += "; finished in " + run_duration_text(*c.run_duration);
    }
    return out.write(rest + "\n\n");
}

}  // namespace vesk_test::runner
