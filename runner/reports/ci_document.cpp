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
};

suite_counts counts_of(const ci_suite& suite) {
    suite_counts counts;
    for (const ci_case& c : suite.cases) {
        ++counts.tests;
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
                break;
        }
    }
    return counts;
}

std::string attribute(std::string_view name, std::string_view value) {
    return " " + std::string(name) + "=\"" + ci_attribute(value) + "\"";
}

// The failure, skipped or error element of the case's last try, then its output.
std::string case_children(const ci_try& last) {
    std::string out;
    switch (last.ending) {
        case ci_ending::passed:
            break;
        case ci_ending::failed:
        case ci_ending::error: {
            const char* element = last.ending == ci_ending::failed ? "failure" : "error";
            out += "      <" + std::string(element) + attribute("message", first_line(last.text)) +
                   attribute("type", last.type) + ">" + ci_text(last.text) + "</" + element + ">\n";
            break;
        }
        case ci_ending::skipped:
            out += "      <skipped" + attribute("message", last.text) + "/>\n";
            break;
    }
    if (!last.output.empty()) {
        out += "      <system-out>" + ci_text(last.output) + "</system-out>\n";
    }
    return out;
}

std::string case_element(const ci_case& c) {
    const ci_try last = c.tries.empty() ? ci_try{} : c.tries.back();
    std::string out = "    <testcase" + attribute("name", c.name) +
                      attribute("classname", c.class_name) +
                      attribute("time", shortest_plain(last.seconds));
    const std::string children = case_children(last);
    if (children.empty()) {
        return out + "/>\n";
    }
    return out + ">\n" + children + "    </testcase>\n";
}

std::string count_attributes(const suite_counts& counts, double seconds) {
    return attribute("tests", std::to_string(counts.tests)) +
           attribute("failures", std::to_string(counts.failures)) +
           attribute("errors", std::to_string(counts.errors)) +
           attribute("skipped", std::to_string(counts.skipped)) +
           attribute("time", shortest_plain(seconds));
}

}  // namespace

std::string ci_document(const ci_suite& suite) {
    const suite_counts counts = counts_of(suite);
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += "<testsuites" + attribute("name", suite.name) + count_attributes(counts, suite.seconds) +
           ">\n";
    out += "  <testsuite" + attribute("name", suite.name) +
           count_attributes(counts, suite.seconds) + ">\n";
    for (const ci_case& c : suite.cases) {
        out += case_element(c);
    }
    out += "  </testsuite>\n</testsuites>\n";
    return out;
}

std::string ci_text(std::string_view text) {
    const std::string safe = xml_safe(text);
    std::string out;
    out.reserve(safe.size());
    for (const char c : safe) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string ci_attribute(std::string_view text) {
    const std::string escaped = ci_text(text);
    std::string out;
    out.reserve(escaped.size());
    for (const char c : escaped) {
        switch (c) {
            case '"':
                out += "&quot;";
                break;
            case '\t':
                out += "&#x9;";
                break;
            case '\n':
                out += "&#xA;";
                break;
            case '\r':
                out += "&#xD;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string_view first_line(std::string_view text) {
    // A report that starts with a line break (the failure report does) is
    // named by its first line with text.
    while (!text.empty() && (text.front() == '\n' || text.front() == '\r')) {
        text.remove_prefix(1);
    }
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    return line;
}

}  // namespace vesk_test::runner
