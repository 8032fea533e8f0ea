/*
 * Renders a finished ci_suite as one JUnit XML string. The cases are counted first, because the
 * totals stand in the opening tags, and then each case is written in suite order. The last try
 * decides how a case is counted and which main element it gets; earlier tries only add flaky or
 * rerun records. Variable text passes through ci_text or ci_attribute before it enters the
 * document.
 */
#include "runner/reports/ci_document.hpp"

#include "runner/reports/format.hpp"
#include "runner/reports/machine_text.hpp"

namespace vesk_test::runner {

namespace {

struct suite_counts {
    std::size_t tests = 0;
    std::size_t failures = 0;
    std::size_t errors = 0;
    std::size_t skipped = 0;
    std::size_t flakes = 0;
};

suite_counts counts_of(const ci_suite& suite) {
    suite_counts counts;
    for (const ci_case& c : suite.cases) {
        ++counts.tests;
        // A case without tries counts as a test and nothing more. That matches case_element, which
        // writes it like a passed case with a time of 0.
        if (c.tries.empty()) {
            continue;
        }
        switch (c.tries.back().ending) {
            case ci_ending::failed:
                ++counts.failures;
                break;
            case ci_ending::error:
                ++counts.errors;
                break;
            case ci_ending::skipped:
                ++counts.skipped;
                break;
            case ci_ending::passed:
                // Passing after more than one try makes a case flaky. It is counted regardless of
                // counts_flakes, which only decides whether the attribute is written.
                counts.flakes += c.tries.size() > 1 ? 1 : 0;
                break;
        }
    }
    return counts;
}

// Starts with a space so that calls can be chained straight after an element name. Only the value
// is escaped; the name goes in as given.
std::string attribute(std::string_view name, std::string_view value) {
    return " " + std::string(name) + "=\"" + ci_attribute(value) + "\"";
}

// The message attribute holds just the first line with text, while the element's content repeats
// the whole report.
std::string failure_element(const char* element, const ci_try& t) {
    return "      <" + std::string(element) + attribute("message", first_line(t.text)) +
           attribute("type", t.type) + ">" + ci_text(t.text) + "</" + element + ">\n";
}

// An earlier try of a case that ran again: its failure text as the stack
// trace, and what it printed.
std::string earlier_try_element(const std::string& element, const ci_try& t) {
    std::string out = "      <" + element + attribute("message", first_line(t.text)) +
                      attribute("type", t.type) + ">\n";
    out += "        <stackTrace>" + ci_text(t.text) + "</stackTrace>\n";
    if (!t.output.empty()) {
        out += "        <system-out>" + ci_text(t.output) + "</system-out>\n";
    }
    return out + "      </" + element + ">\n";
}

// The elements of the earlier tries that ended as `ending`: "flaky" ones
// when the case passed in the end, else "rerun" ones (a case that skipped
// itself on a retry did not pass it, so it is not flaky).
std::string earlier_tries(const std::vector<ci_try>& tries, ci_ending ending, bool passed) {
    const std::string element = std::string(passed ? "flaky" : "rerun") +
                                (ending == ci_ending::failed ? "Failure" : "Error");
    std::string out;
    // Stops before the last try, which case_children writes itself. Writing the bound as i + 1
    // keeps an empty list from wrapping around, as size() - 1 would.
    for (std::size_t i = 0; i + 1 < tries.size(); ++i) {
        if (tries[i].ending == ending) {
            out += earlier_try_element(element, tries[i]);
        }
    }
    return out;
}

// The failure, skipped or error element of the case's last try, the records
// of its earlier tries (in the schema's order), then its output.
std::string case_children(const std::vector<ci_try>& tries) {
    // An empty list is treated as a default try: passed, with no text or output, so no children
    // result.
    const ci_try last = tries.empty() ? ci_try{} : tries.back();
    const bool passed = last.ending == ci_ending::passed;
    std::string out;
    // The order of these steps is the order of the elements: failure, earlier failures, skipped,
    // error, earlier errors, output. Moving one can make the document invalid against the schema.
    if (last.ending == ci_ending::failed) {
        out += failure_element("failure", last);
    }
    out += earlier_tries(tries, ci_ending::failed, passed);
    if (last.ending == ci_ending::skipped) {
        out += "      <skipped" + attribute("message", last.text) + "/>\n";
    }
    if (last.ending == ci_ending::error) {
        out += failure_element("error", last);
    }
    out += earlier_tries(tries, ci_ending::error, passed);
    if (!last.output.empty()) {
        out += "      <system-out>" + ci_text(last.output) + "</system-out>\n";
    }
    return out;
}

std::string case_element(const ci_case& c) {
    const ci_try last = c.tries.empty() ? ci_try{} : c.tries.back();
    // The time is that of the last try alone; the time spent on earlier tries is not added.
    std::string out = "    <testcase" + attribute("name", c.name) +
                      attribute("classname", c.class_name) +
                      attribute("time", shortest_plain(last.seconds));
    const std::string children = case_children(c.tries);
    // A passed case with no earlier failures and no output to show ends up here as a self-closing
    // element.
    if (children.empty()) {
        return out + "/>\n";
    }
    return out + ">\n" + children + "    </testcase>\n";
}

std::string count_attributes(const suite_counts& counts, double seconds, bool with_flakes) {
    return attribute("tests", std::to_string(counts.tests)) +
           attribute("failures", std::to_string(counts.failures)) +
           attribute("errors", std::to_string(counts.errors)) +
           attribute("skipped", std::to_string(counts.skipped)) +
           (with_flakes ? attribute("flakes", std::to_string(counts.flakes)) : std::string()) +
           attribute("time", shortest_plain(seconds));
}

}  // namespace

std::string ci_document(const ci_suite& suite) {
    const suite_counts counts = counts_of(suite);
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    // The outer and inner elements carry the same name and totals, because the document holds
    // exactly one suite.
    out += "<testsuites" + attribute("name", suite.name) +
           count_attributes(counts, suite.seconds, suite.counts_flakes) + ">\n";
    out += "  <testsuite" + attribute("name", suite.name) +
           count_attributes(counts, suite.seconds, suite.counts_flakes) + ">\n";
    for (const ci_case& c : suite.cases) {
        out += case_element(c);
    }
    out += "  </testsuite>\n</testsuites>\n";
    return out;
}

std::string ci_text(std::string_view text) {
    return xml_escaped(text, {{'&', "&amp;"}, {'<', "&lt;"}, {'>', "&gt;"}});
}

// A parser turns a literal tab or line break in an attribute into a space, so these are written as
// references to keep multi-line skip reasons intact.
std::string ci_attribute(std::string_view text) {
    return xml_escaped(text, {{'&', "&amp;"},
                              {'<', "&lt;"},
                              {'>', "&gt;"},
                              {'"', "&quot;"},
                              {'\t', "&#x9;"},
                              {'\n', "&#xA;"},
                              {'\r', "&#xD;"}});
}

// Returns a view into `text`, so the result must not outlive it. "\n\nboom\r\nat x" gives "boom";
// text made only of line breaks gives an empty view.
std::string_view first_line(std::string_view text) {
    // A report that starts with a line break (the failure report does) is
    // named by its first line with text.
    while (!text.empty() && (text.front() == '\n' || text.front() == '\r')) {
        text.remove_prefix(1);
    }
    const std::size_t end = text.find('\n');
    // Without a line feed `end` is npos, and substr then takes the rest of the text.
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    return line;
}

}  // namespace vesk_test::runner
