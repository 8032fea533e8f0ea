// The CI document: element order within a testcase, the attributes the
// Surefire schema requires, counts, escaping of markup and forbidden bytes.
#include <gtest/gtest.h>

#include "runner/reports/ci_document.hpp"
#include "runner/reports/ci_report.hpp"

namespace {

using vesk_test::runner::ci_case;
using vesk_test::runner::ci_document;
using vesk_test::runner::ci_ending;
using vesk_test::runner::ci_suite;
using vesk_test::runner::ci_try;

// Builds a case with a single try under a fixed class name. Tests of repeated runs push further
// tries onto the result, in the order they ran.
ci_case one_try(std::string name, ci_try t) {
    ci_case c;
    c.class_name = "suite";
    c.name = std::move(name);
    c.tries.push_back(std::move(t));
    return c;
}

// One case for each ending, compared with the whole document, so that attribute order, indentation
// and line breaks are checked too.
TEST(CiDocument, WritesEachEndingWithItsElementsInSchemaOrder) {
    ci_suite suite;
    suite.name = "suite";
    // The time of the suite is this value, not a sum over the cases: their tries add up to 0.75,
    // yet the document says 1.5.
    suite.seconds = 1.5;
    suite.cases.push_back(one_try("passes", ci_try{ci_ending::passed, "", "", 0.25, ""}));
    // The text of a failure is used twice: its first line becomes the message attribute and the
    // whole of it the body. The captured output follows in an element of its own.
    suite.cases.push_back(one_try(
        "fails", ci_try{ci_ending::failed, "assert", "first line\nvalues: 1 != 2", 0.5, "out\n"}));
    // A skipped case carries its reason only as the message attribute, with no body and no type.
    suite.cases.push_back(one_try("skips", ci_try{ci_ending::skipped, "", "no network", 0, ""}));
    suite.cases.push_back(
        one_try("crashes", ci_try{ci_ending::error, "SIGSEGV", "signal 11 (SIGSEGV)", 0, "x"}));
    // The passing case has nothing to enclose and closes itself. An output element appears only
    // where output was captured, so the first and third cases have none.
    EXPECT_EQ(ci_document(suite),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<testsuites name=\"suite\" tests=\"4\" failures=\"1\" errors=\"1\" skipped=\"1\" "
              "time=\"1.5\">\n"
              "  <testsuite name=\"suite\" tests=\"4\" failures=\"1\" errors=\"1\" skipped=\"1\" "
              "time=\"1.5\">\n"
              "    <testcase name=\"passes\" classname=\"suite\" time=\"0.25\"/>\n"
              "    <testcase name=\"fails\" classname=\"suite\" time=\"0.5\">\n"
              "      <failure message=\"first line\" type=\"assert\">first line\n"
              "values: 1 != 2</failure>\n"
              "      <system-out>out\n</system-out>\n"
              "    </testcase>\n"
              "    <testcase name=\"skips\" classname=\"suite\" time=\"0\">\n"
              "      <skipped message=\"no network\"/>\n"
              "    </testcase>\n"
              "    <testcase name=\"crashes\" classname=\"suite\" time=\"0\">\n"
              "      <error message=\"signal 11 (SIGSEGV)\" type=\"SIGSEGV\">signal 11 "
              "(SIGSEGV)</error>\n"
              "      <system-out>x</system-out>\n"
              "    </testcase>\n"
              "  </testsuite>\n"
              "</testsuites>\n");
}

// The fixed 0.5 seconds lets the expected text show which try a testcase takes its time from.
ci_try failed_try(ci_ending ending, std::string type, std::string text, std::string output) {
    return ci_try{ending, std::move(type), std::move(text), 0.5, std::move(output)};
}

// The last try decides the case; each earlier one is a flaky record when the
// last passed, a rerun record when it failed too, as a failure or an error
// by its own ending, and in the schema's order.
TEST(CiDocument, WritesEarlierTriesAsFlakyOrRerunRecords) {
    ci_suite suite;
    suite.name = "suite";
    // Adds the flakes attribute to both outer elements; the test above leaves this unset and its
    // document has no such attribute.
    suite.counts_flakes = true;
    // The error comes first and the failure second, but the document lists flakyFailure before
    // flakyError: records are grouped by kind, not by the order of the tries.
    ci_case flaky = one_try("flaky", failed_try(ci_ending::error, "SIGABRT", "signal 6", ""));
    flaky.tries.push_back(failed_try(ci_ending::failed, "assert", "no <luck>", "out 2\n"));
    // The passing last try gives the case its time of 0.25 and keeps it out of the failure and
    // error counts; it adds one to flakes instead.
    flaky.tries.push_back(ci_try{ci_ending::passed, "", "", 0.25, ""});
    suite.cases.push_back(std::move(flaky));
    ci_case failing = one_try("failing", failed_try(ci_ending::failed, "assert", "try 1", "o1"));
    failing.tries.push_back(failed_try(ci_ending::error, "SIGSEGV", "try 2", ""));
    // This last try makes the case one failure, so the SIGSEGV before it leaves the error count at
    // 0. Its text and output belong to the testcase itself, with the output after the rerun
    // records, while earlier output stays inside its own record.
    failing.tries.push_back(failed_try(ci_ending::failed, "timeout", "try 3\nmore", "o3"));
    suite.cases.push_back(std::move(failing));
    EXPECT_EQ(ci_document(suite),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<testsuites name=\"suite\" tests=\"2\" failures=\"1\" errors=\"0\" skipped=\"0\" "
              "flakes=\"1\" time=\"0\">\n"
              "  <testsuite name=\"suite\" tests=\"2\" failures=\"1\" errors=\"0\" skipped=\"0\" "
              "flakes=\"1\" time=\"0\">\n"
              "    <testcase name=\"flaky\" classname=\"suite\" time=\"0.25\">\n"
              "      <flakyFailure message=\"no &lt;luck&gt;\" type=\"assert\">\n"
              "        <stackTrace>no &lt;luck&gt;</stackTrace>\n"
              "        <system-out>out 2\n</system-out>\n"
              "      </flakyFailure>\n"
              "      <flakyError message=\"signal 6\" type=\"SIGABRT\">\n"
              "        <stackTrace>signal 6</stackTrace>\n"
              "      </flakyError>\n"
              "    </testcase>\n"
              "    <testcase name=\"failing\" classname=\"suite\" time=\"0.5\">\n"
              "      <failure message=\"try 3\" type=\"timeout\">try 3\nmore</failure>\n"
              "      <rerunFailure message=\"try 1\" type=\"assert\">\n"
              "        <stackTrace>try 1</stackTrace>\n"
              "        <system-out>o1</system-out>\n"
              "      </rerunFailure>\n"
              "      <rerunError message=\"try 2\" type=\"SIGSEGV\">\n"
              "        <stackTrace>try 2</stackTrace>\n"
              "      </rerunError>\n"
              "      <system-out>o3</system-out>\n"
              "    </testcase>\n"
              "  </testsuite>\n"
              "</testsuites>\n");
}

// With no cases the counts and the time are written as 0 rather than left out, and the suite keeps
// separate opening and closing tags.
TEST(CiDocument, AnEmptySuiteStillCarriesEveryRequiredAttribute) {
    ci_suite suite;
    suite.name = "empty";
    const std::string document = ci_document(suite);
    EXPECT_NE(document.find("<testsuite name=\"empty\" tests=\"0\" failures=\"0\" errors=\"0\" "
                            "skipped=\"0\" time=\"0\">\n  </testsuite>"),
              std::string::npos)
        << document;
}

// An input with what it becomes as element text and as an attribute value, which differ for quotes
// and line breaks.
struct escape_row {
    std::string input;
    std::string text;
    std::string attribute;
};

TEST(CiDocument, EscapesMarkupAndReplacesBytesXmlForbids) {
    // U+FFFD, the replacement character, in UTF-8.
    const std::string fffd = "\xEF\xBF\xBD";
    // Tabs and line breaks become character references in attributes, because an XML parser would
    // otherwise turn them into blanks. Each forbidden control character or byte that is not UTF-8
    // becomes one replacement character, while valid UTF-8 passes unchanged. The NUL row gives its
    // length, since a plain literal would end before that byte.
    const std::vector<escape_row> rows = {
        {"a < b && c > d", "a &lt; b &amp;&amp; c &gt; d", "a &lt; b &amp;&amp; c &gt; d"},
        {"]]>", "]]&gt;", "]]&gt;"},
        {"say \"hi\" 'x'", "say \"hi\" 'x'", "say &quot;hi&quot; 'x'"},
        {"tab\tline\nreturn\r", "tab\tline\nreturn\r", "tab&#x9;line&#xA;return&#xD;"},
        {"\x1b[31m", fffd + "[31m", fffd + "[31m"},
        {std::string("nul\0", 4), "nul" + fffd, "nul" + fffd},
        {"bad \xFF byte", "bad " + fffd + " byte", "bad " + fffd + " byte"},
        {"caf\xC3\xA9", "caf\xC3\xA9", "caf\xC3\xA9"},
    };
    for (const escape_row& row : rows) {
        EXPECT_EQ(vesk_test::runner::ci_text(row.input), row.text) << row.input;
        EXPECT_EQ(vesk_test::runner::ci_attribute(row.input), row.attribute) << row.input;
    }
}

TEST(CiDocument, NamesAFailureByItsFirstLineWithText) {
    // An empty line at the start is passed over, so the message is not blank when the text begins
    // with a line break.
    EXPECT_EQ(vesk_test::runner::first_line("\nthread failed\nmore"), "thread failed");
    // The carriage return belongs to the line break and is dropped with it.
    EXPECT_EQ(vesk_test::runner::first_line("one\r\ntwo"), "one");
    EXPECT_EQ(vesk_test::runner::first_line(""), "");
}

// The directory goes first and then the extension, so the dot in "./tests" is not taken for the
// start of one.
TEST(CiDocument, NamesTheSuiteAfterTheExecutableWithoutExtension) {
    EXPECT_EQ(vesk_test::runner::suite_name_of("/build/bin/sampler"), "sampler");
    EXPECT_EQ(vesk_test::runner::suite_name_of("new_alarm_intake.exe"), "new_alarm_intake");
    EXPECT_EQ(vesk_test::runner::suite_name_of("./tests"), "tests");
}

}  // namespace
