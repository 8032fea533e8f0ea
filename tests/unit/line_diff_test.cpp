// The line diff under two texts that differ.
#include "runner/library/line_diff.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using vesk_test::runner::line_diff;

// One row of the table. The title serves both as failure text and as the source of the test's
// name; diff is the complete expected result, not an excerpt, so notes and elision markers belong
// in it.
struct diff_case {
    const char* title;
    std::string left;
    std::string right;
    std::string diff;
};

// Holds no state of its own and only ties the rows to the test body.
class LineDiff : public testing::TestWithParam<diff_case> {};

TEST_P(LineDiff, ShowsTheChangedLinesWithContext) {
    EXPECT_EQ(line_diff(GetParam().left, GetParam().right), GetParam().diff) << GetParam().title;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LineDiff,
    testing::Values(
        diff_case{"equal texts", "a\nb\n", "a\nb\n", ""},
        diff_case{"one line changed", "a\nb\nc\n", "a\nx\nc\n", " a\n-b\n+x\n c\n"},
        diff_case{"a line added and one removed", "a\nb\nc\n", "b\nc\nd\n", "-a\n b\n c\n+d\n"},
        diff_case{"everything differs", "a\nb\n", "c\n", "-a\n-b\n+c\n"},
        diff_case{"empty left", "", "a\n", "+a\n"},
        diff_case{"long common runs are elided",
                  "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n13\n14\n15\n16\n",
                  "1\n2\n3\n4\n5\n6\n7\nSEVEN\n8\n9\n10\n11\n12\n13\n14\n15\n16\n",
                  "@@ 4 unchanged lines @@\n 5\n 6\n 7\n+SEVEN\n 8\n 9\n 10\n"
                  "@@ 6 unchanged lines @@\n"},
        diff_case{"a single unchanged line between changes shows", "a\n1\n2\n3\n4\n5\n6\n7\nb\n",
                  "A\n1\n2\n3\n4\n5\n6\n7\nB\n", "-a\n+A\n 1\n 2\n 3\n 4\n 5\n 6\n 7\n-b\n+B\n"},
        diff_case{"two changes far apart keep their own context", "a\n1\n2\n3\n4\n5\n6\n7\n8\nb\n",
                  "A\n1\n2\n3\n4\n5\n6\n7\n8\nB\n",
                  "-a\n+A\n 1\n 2\n 3\n@@ 2 unchanged lines @@\n 6\n 7\n 8\n-b\n+B\n"},
        diff_case{"a missing final line break is said", "done\n", "done",
                  "-done\n+done\n\\ no line break at the end\n"
                  "note: the left text ends with a line break, the right does not\n"},
        diff_case{"an added final line break is said", "x\ndone", "x\ndone\n",
                  " x\n-done\n\\ no line break at the end\n+done\n"
                  "note: the right text ends with a line break, the left does not\n"},
        diff_case{"crlf against lf is visible and said", "a\r\nb\r\n", "a\nb\n",
                  "-a\\r\n-b\\r\n+a\n+b\n"
                  "note: the line breaks differ: \\r\\n in the left text, \\n in the right\n"},
        diff_case{"control bytes show escaped", "tab\there\n", "tab here\n",
                  "-tab\\there\n+tab here\n"},
        diff_case{"text without line breaks", "alpha", "beta",
                  "-alpha\n\\ no line break at the end\n+beta\n\\ no line break at the end\n"}),
    [](const testing::TestParamInfo<diff_case>& param) {
        // GoogleTest accepts only letters, digits and underscores in these names and needs them
        // unique. Only blanks are replaced, so a new title must avoid punctuation and must not
        // repeat another: "empty left" becomes "empty_left".
        std::string name;
        for (const char c : std::string(param.param.title)) {
            name += (c == ' ') ? '_' : c;
        }
        return name;
    });

TEST(LineDiffLarge, ManyDifferencesStillGiveEveryLine) {
    std::string left;
    std::string right;
    // The two sides share no line, so the diff has to remove 3000 lines and add 3000, with no
    // context to lean on.
    for (int i = 0; i < 3000; ++i) {
        left += "left " + std::to_string(i) + "\n";
        right += "right " + std::to_string(i) + "\n";
    }
    const std::string diff = line_diff(left, right);
    // Looks for the first and last line of each side, so a diff cut short at either end fails. The
    // order of the lines is not checked.
    EXPECT_NE(diff.find("-left 0\n"), std::string::npos);
    EXPECT_NE(diff.find("-left 2999\n"), std::string::npos);
    EXPECT_NE(diff.find("+right 0\n"), std::string::npos);
    EXPECT_NE(diff.find("+right 2999\n"), std::string::npos);
}

}  // namespace
