// The terse report and colour, end to end on the sampler and intake executables.
#include <gtest/gtest.h>

#include <regex>

#include "e2e/harness.hpp"

namespace {

using e2e::run;

// Durations and the filtered-out count (which grows with the sampler) normalised.
std::string normalised(const std::string& out) {
    // Static, so the pattern is compiled once for all calls.
    static const std::regex filtered("[0-9]+ filtered out");
    // "57 filtered out" becomes "N filtered out", while the passed, failed and ignored counts stay
    // as printed and are still compared.
    return std::regex_replace(e2e::normalise_durations(out), filtered, "N filtered out");
}

TEST(TerseReport, TwoHundredPassingCasesBreakAfterEightySevenMarks) {
    // At 87 marks a line, 200 cases fill two whole lines and leave 26 marks on a third.
    const auto result = run("sampler", {"-q", "--test-threads", "1", "many::"});
    EXPECT_EQ(result.code, 0u);
    EXPECT_EQ(normalised(result.out), e2e::golden("terse_200_passing.txt"));
}

// A process per case changes no byte of the report.
TEST(TerseReport, GoldenFilesHoldWhenEachCaseRunsInAProcess) {
    // The golden files are the ones the tests without isolation use, so both ways of running are
    // held to the same text.
    const e2e::env_list isolated = {{"VESK_TEST_ISOLATE", "1"}};
    const auto passing = run("sampler", {"-q", "--test-threads", "1", "many::"}, isolated);
    EXPECT_EQ(passing.code, 0u) << passing.err;
    EXPECT_EQ(normalised(passing.out), e2e::golden("terse_200_passing.txt"));
    const auto failing = run("sampler",
                             {"--format", "terse", "--test-threads", "1", "--exact", "fails",
                              "passes", "prints_then_fails"},
                             isolated);
    EXPECT_EQ(failing.code, 101u) << failing.err;
    EXPECT_EQ(normalised(failing.out), e2e::golden("terse_failures.txt"));
}

// One case thread fixes the order in which marks and failures appear; with more, the golden text
// could not be matched byte for byte.
TEST(TerseReport, FailuresStandOnLinesOfTheirOwn) {
    const auto result = run("sampler", {"--format", "terse", "--test-threads", "1", "--exact", "fails",
                                        "passes", "prints_then_fails"});
    EXPECT_EQ(result.code, 101u);
    EXPECT_EQ(normalised(result.out), e2e::golden("terse_failures.txt"));
}

TEST(TerseReport, ALoneIgnoredCaseShowsItsMessageAfterTheSummary) {
    // The terse mark "i" has no room for a reason, so the message follows the summary. An ignored
    // case is no failure, so the exit code stays 0.
    const auto terse = run("sampler", {"-q", "--exact", "ignored::with_message"});
    EXPECT_EQ(terse.code, 0u);
    EXPECT_EQ(normalised(terse.out),
              "\nrunning 1 test\ni\ntest result: ok. 0 passed; 0 failed; 1 ignored; 0 measured; N "
              "filtered out; finished in N.NNs\n\ntest: ignored::with_message, ignore_message: not on "
              "this machine\n\n");
    const auto pretty = run("sampler", {"--exact", "ignored::with_message"});
    EXPECT_NE(pretty.out.find("test ignored::with_message ... ignored, not on this machine\n"),
              std::string::npos);
    // The pretty report has already given the reason on the case's own line, so the closing list
    // must not repeat it.
    EXPECT_EQ(pretty.out.find("ignore_message"), std::string::npos);
}

TEST(Colour, OnlyTheOutcomeWordsAreColouredAndResetAtOnce) {
    // No description for this TERM, and a mintty console: the built-in
    // eight-colour sequences, the same on every platform.
    const e2e::env_list mintty = {{"TERM", "vesk-no-such-terminal"}, {"MSYSCON", "mintty.exe"}};
    // The whole output is compared, so an escape sequence anywhere but around the two outcome
    // words fails the test. Code 32 is green, 31 red and 0 resets, and the reset comes before the
    // full stop of "ok.".
    const auto passing = run("new_alarm_intake", {"--color", "always", "--test-threads", "1", "stdin"}, mintty);
    EXPECT_EQ(passing.code, 0u);
    EXPECT_EQ(normalised(passing.out),
              "\nrunning 1 test\ntest stdin_body_accepted ... \x1b[32mok\x1b[0m\n\ntest result: "
              "\x1b[32mok\x1b[0m. 1 passed; 0 failed; 0 ignored; 0 measured; N filtered out; "
              "finished in N.NNs\n\n");
    const auto failing = run("sampler", {"--color", "always", "--exact", "fails"}, mintty);
    EXPECT_NE(failing.out.find("test fails ... \x1b[31mFAILED\x1b[0m\n"), std::string::npos) << failing.out;
    EXPECT_NE(failing.out.find("test result: \x1b[31mFAILED\x1b[0m. 0 passed"), std::string::npos);
    const auto never = run("sampler", {"--color", "never", "--exact", "fails"}, mintty);
    // Looking for the bare escape byte rules out every sequence, not just the two colours above.
    EXPECT_EQ(never.out.find('\x1b'), std::string::npos);
    // auto with standard output a pipe: no colour.
    const auto automatic = run("sampler", {"--exact", "fails"}, mintty);
    // The environment is the same that gave coloured words under "always", so the difference comes
    // from the colour choice alone.
    EXPECT_EQ(automatic.out.find('\x1b'), std::string::npos);
}

}  // namespace
