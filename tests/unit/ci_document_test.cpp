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

ci_case one_try(std::string name, ci_try t) {
    ci_case c;
    c.class_name = "suite";
    c.name = std::move(name);
    c.tries.push_back(std::move(t));
    return c;
}

TEST(CiDocument, WritesEachEndingWithItsElementsInSchemaOrder) {
    ci_suite suite;
    suite.name = "suite";
    suite.seconds = 1.5;
    suite.cases.push_back(one_try("passes", ci_try{ci_ending::passed, "", "", 0.25, ""}));
    suite.cases.push_back(one_try(
        "fails", ci_try{ci_ending::failed, "assert", "first line\nvalues: 1 != 2", 0.5, "out\n"}));
    suite.cases.push_back(one_try("skips", ci_try{ci_ending::skipped, "", "no network", 0, ""}));
    suite.cases.push_back(
        one_try("crashes", ci_try{ci_ending::error, "SIGSEGV", "signal 11 (SIGSEGV)", 0, "x"}));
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

TEST(CiDocument, AnEmptySuiteStillCarriesEveryRequiredAttribute) {
    ci_suite suite;
    suite.name = "empty";
    const std::string document = ci_document(suite);
    EXPECT_NE(document.find("<testsuite name=\"empty\" tests=\"0\" failures=\"0\" errors=\"0\" "
                            "skipped=\"0\" time=\"0\">\n  </testsuite>"),
              std::string::npos)
        << document;
}

struct escape_row {
    std::string input;
    std::string text;
    std::string attribute;
};

TEST(CiDocument, EscapesMarkupAndReplacesBytesXmlForbids) {
    const std::string fffd = "\xEF\xBF\xBD";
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
    EXPECT_EQ(vesk_test::runner::first_line("\nthread failed\nmore"), "thread failed");
    EXPECT_EQ(vesk_test::runner::first_line("one\r\ntwo"), "one");
    EXPECT_EQ(vesk_test::runner::first_line(""), "");
}

TEST(CiDocument, NamesTheSuiteAfterTheExecutableWithoutExtension) {
    EXPECT_EQ(vesk_test::runner::suite_name_of("/build/bin/sampler"), "sampler");
    EXPECT_EQ(vesk_test::runner::suite_name_of("new_alarm_intake.exe"), "new_alarm_intake");
    EXPECT_EQ(vesk_test::runner::suite_name_of("./tests"), "tests");
}

}  // namespace
