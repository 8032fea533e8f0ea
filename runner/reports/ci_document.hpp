// The JUnit document for CI tools (the file XML_OUTPUT_FILE names): one
// testsuite per executable, each valid against the Surefire test-report
// schema, with real times, failure messages and texts, skip reasons and
// errors for crashed and stopped cases.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vesk_test::runner {

// How one try of a case ended, as the document tells it.
enum class ci_ending { passed, failed, skipped, error };

// One try of a case. A case that ran again (VESK_TEST_RETRIES) has its
// earlier tries before the last one: flaky records when the last passed,
// rerun records otherwise (it failed, or skipped itself on a retry).
struct ci_try {
    ci_ending ending = ci_ending::passed;
    // failure/error: the type attribute ("assert", "timeout", "SIGSEGV",
    // "interrupted").
    std::string type;
    // failure/error: the whole report; its first line is the message.
    // skipped: the reason (may be empty).
    std::string text;
    double seconds = 0;
    // The case's captured output.
    std::string output;
};

struct ci_case {
    std::string class_name;
    std::string name;
    std::vector<ci_try> tries;
};

struct ci_suite {
    std::string name;
    double seconds = 0;
    // Failed cases may run again: the suite counts its flaky cases.
    bool counts_flakes = false;
    std::vector<ci_case> cases;
};

// The whole document: declaration, testsuites, the one testsuite, a line break.
std::string ci_document(const ci_suite& suite);

// Text content: XML-safe, with &, < and > as entity references.
std::string ci_text(std::string_view text);

// An attribute value (without its quotes): as text, plus the double quote,
// and tab, line feed and carriage return as character references so that
// they survive attribute normalisation.
std::string ci_attribute(std::string_view text);

// The first line of `text`.
std::string_view first_line(std::string_view text);

}  // namespace vesk_test::runner
