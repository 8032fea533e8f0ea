// Cases written against the public header (the library sample), end to end:
// registration order, attributes, and failure reports at the author's lines.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>

#include "e2e/harness.hpp"

namespace {

using e2e::run;

// The line of the library sample's `file` that holds `marker`.
unsigned line_of(const std::string& file, const std::string& marker) {
    // A file that can't be opened makes the first getline fail, so it ends in the same test
    // failure as a missing marker.
    std::ifstream in(std::string(VESK_LIBRARY_SAMPLE_DIR) + "/" + file);
    std::string line;
    // Counting starts at 1, as source lines are numbered in reports, which leaves 0 to mean not
    // found. The first line holding the marker wins, so a marker's text must not turn up earlier
    // in its file.
    for (unsigned number = 1; std::getline(in, line); ++number) {
        if (line.find(marker) != std::string::npos) {
            return number;
        }
    }
    ADD_FAILURE() << "no " << marker << " in " << file;
    return 0;
}

// "thread '<name>' (<id>) failed at <file>:<line>:<column>:" for a case of the sample.
std::string report_line(const std::string& name, const std::string& file,
                        const std::string& marker) {
    // This is regex source, not plain text: the parentheses are escaped, and the thread id and
    // column are left open as digits. The line number is looked up on each call, so the sample can
    // gain or lose lines without a change here.
    return "thread '" + name + "' \\(\\d+\\) failed at tests/support/library_sample/" + file + ":" +
           std::to_string(line_of(file, marker)) + ":\\d+:\n";
}

TEST(Library, ListsCasesFromEveryFileInNameOrder) {
    const auto listing = run("library_sample", {"--list"});
    EXPECT_EQ(listing.code, 0u);
    // The whole output is compared, so a case added to the sample changes both this list and the
    // totals: eleven names, of which one is a benchmark.
    EXPECT_EQ(listing.out,
              "alpha_passes: test\n"
              "bench_adds: benchmark\n"
              "check_fails: test\n"
              "expected_failure_any: test\n"
              "expected_failure_other_text: test\n"
              "expected_failure_text: test\n"
              "fail_with_message: test\n"
              "ignored_plain: test\n"
              "ignored_with_reason: test\n"
              "result_check_fails: test\n"
              "zeta_passes: test\n"
              "\n"
              "10 tests, 1 benchmark\n");
    const auto ignored = run("library_sample", {"--list", "--ignored"});
    EXPECT_EQ(ignored.out,
              "ignored_plain: test\nignored_with_reason: test\n\n2 tests, 0 benchmarks\n");
}

TEST(Library, AttributesDecideTheOutcomes) {
    const auto result = run("library_sample", {"--test-threads", "1"});
    EXPECT_EQ(result.code, 101u);
    // Each line is searched for by itself, so their order is not checked. Without --bench the
    // benchmark runs as a test and reports ok like one.
    for (const char* line : {"test alpha_passes ... ok\n", "test bench_adds ... ok\n",
                             "test expected_failure_any - must fail ... ok\n",
                             "test expected_failure_text - must fail ... ok\n",
                             "test expected_failure_other_text - must fail ... FAILED\n",
                             "test ignored_plain ... ignored\n",
                             "test ignored_with_reason ... ignored, needs a real clock\n",
                             "test zeta_passes ... ok\n"}) {
        EXPECT_NE(result.out.find(line), std::string::npos) << line << "\n" << result.out;
    }
    // Five pass: alpha_passes, bench_adds, zeta_passes and the two expected failures that fail as
    // they must. Four fail: expected_failure_other_text and the three cases whose reports are
    // checked in the next test.
    EXPECT_NE(result.out.find("test result: FAILED. 5 passed; 4 failed; 2 ignored;"),
              std::string::npos)
        << result.out;
}

TEST(Library, FailureReportsNameTheAuthorsFileAndLine) {
    const auto result = run("library_sample", {"--test-threads", "1"});
    const struct {
        const char* name;
        const char* file;
        const char* marker;
        // Regex source as well, hence the escaped star. The last entry has no newline at its end
        // and lets other text on the same line come before the path.
        const char* message;
    } failures[] = {
        {"check_fails", "later_cases.cpp", "marker: failing check",
         "check failed: hours \\* 2 == 7\n"},
        {"fail_with_message", "later_cases.cpp", "marker: failing call",
         "the alarm did not ring\n"},
        {"result_check_fails", "later_cases.cpp", "marker: failing result check",
         "result check failed: NotFound: .*no/such/file/here"},
    };
    for (const auto& failure : failures) {
        // The report line ends in a newline, so the message must begin on the very next line.
        const std::regex report(report_line(failure.name, failure.file, failure.marker) +
                                failure.message);
        EXPECT_TRUE(std::regex_search(result.out, report)) << failure.name << "\n" << result.out;
    }
}

TEST(Library, RunsOneCaseByExactName) {
    const auto result = run("library_sample", {"--exact", "check_fails"});
    EXPECT_EQ(result.code, 101u);
    EXPECT_NE(result.out.find("running 1 test\n"), std::string::npos) << result.out;
    // The sample as a whole exits with 101, so a 0 here shows that the failing cases were left out
    // of the run.
    const auto passing = run("library_sample", {"--exact", "alpha_passes"});
    EXPECT_EQ(passing.code, 0u) << passing.out;
}

}  // namespace
