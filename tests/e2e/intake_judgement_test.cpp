// Each judgement of the intake cases, byte for byte, against a scripted fake vesk.
#include <gtest/gtest.h>

#include "e2e/harness.hpp"

namespace {

// One scripted answer of the fake and the report it must cause. The title becomes part of the
// GoogleTest name, so it has to be unique and made of letters, digits or underscores.
struct judgement_case {
    const char* title;
    const char* case_name;
    e2e::env_list fake;
    // The failure report's position line and message, exactly.
    std::string expected_report;
};

// Builds the text below a section header. For "stdin_body_accepted", "59:5" and "m" that is an
// empty line, "thread 'stdin_body_accepted' (2) failed at tests\new_alarm_intake:59:5:", then "m"
// and a newline. The position is literal, so a judgement that reports another position needs its
// entry changed here.
std::string report(const char* name, const char* position, const std::string& message) {
    return std::string("\nthread '") + name + "' (2) failed at tests\\new_alarm_intake:" + position +
           ":\n" + message + "\n";
}

class IntakeJudgement : public testing::TestWithParam<judgement_case> {};

TEST_P(IntakeJudgement, FailsWithTheExactMessageInsideTheFailuresSection) {
    const judgement_case& c = GetParam();
    const auto result = e2e::run_intake_with_fake({"--exact", c.case_name, "--test-threads", "1"}, c.fake);
    EXPECT_EQ(result.code, 101u);
    // Header and report are searched as one string, so the report must follow directly under its
    // own case's header; finding it elsewhere in the output does not count.
    const std::string block = std::string("---- ") + c.case_name + " stdout ----\n" + c.expected_report;
    EXPECT_NE(result.out.find(block), std::string::npos) << result.out;
    // The whole report belongs on standard output, even when the fake wrote to its standard error.
    EXPECT_EQ(result.err, "");
}

// U+FFFD in UTF-8, the replacement character shown for a byte that is not valid UTF-8.
const std::string fffd = "\xEF\xBF\xBD";

// The fake expands escapes in its variables: "\\n" arrives as a newline and "\\xff" as one raw
// byte, so the expected messages hold the real characters. The exit code is judged before the
// marker, as StdinExitCode shows with neither right. Only the stdin case quotes stdout;
// MessageFileExitCode proves that "hidden" stays out. The lower-case entries pin the markers as
// case-sensitive: "msys-mangled" is refused although exit code 2 is accepted.
INSTANTIATE_TEST_SUITE_P(
    Messages, IntakeJudgement,
    testing::Values(
        judgement_case{"StdinExitCode", "stdin_body_accepted",
                       {{"FAKE_VESK_EXIT", "1"}, {"FAKE_VESK_STDOUT", "some output"}},
                       report("stdin_body_accepted", "52:5",
                              "expected success; status=ExitStatus(ExitStatus(1)) stdout=some "
                              "output stderr=")},
        judgement_case{"StdinMarkerOnlyOnStdout", "stdin_body_accepted",
                       {{"FAKE_VESK_STDOUT", "NEW-ALARM-SCHEDULED"}, {"FAKE_VESK_STDERR", "quiet"}},
                       report("stdin_body_accepted", "59:5", "expected scheduled status; stderr=quiet")},
        judgement_case{"StdinLowerCaseMarker", "stdin_body_accepted",
                       {{"FAKE_VESK_STDERR", "new-alarm-scheduled\\n"}},
                       report("stdin_body_accepted", "59:5",
                              "expected scheduled status; stderr=new-alarm-scheduled\n")},
        judgement_case{"MessageFileExitCode", "message_file_body_accepted",
                       {{"FAKE_VESK_EXIT", "7"}, {"FAKE_VESK_STDOUT", "hidden"},
                        {"FAKE_VESK_STDERR", "line one\\nline two"}},
                       report("message_file_body_accepted", "84:5",
                              "expected success; status=ExitStatus(ExitStatus(7)) stderr=line "
                              "one\nline two")},
        judgement_case{"MessageFileMarker", "message_file_body_accepted",
                       {{"FAKE_VESK_STDERR", "\\xffbad"}},
                       report("message_file_body_accepted", "90:5",
                              "expected scheduled status; stderr=" + fffd + "bad")},
        judgement_case{"PositionalExitZero", "positional_mangled_body_rejected",
                       {{"FAKE_VESK_STDERR", "NEW-ALARM-INVALID"}},
                       report("positional_mangled_body_rejected", "112:5",
                              "expected non-zero exit; stderr=NEW-ALARM-INVALID")},
        judgement_case{"PositionalNoDiagnostic", "positional_mangled_body_rejected",
                       {{"FAKE_VESK_EXIT", "2"}, {"FAKE_VESK_STDERR", "msys-mangled"}},
                       report("positional_mangled_body_rejected", "117:5",
                              "expected rejection diagnostic; stderr=msys-mangled")}),
    [](const testing::TestParamInfo<judgement_case>& param) { return param.param.title; });

// Same idea as judgement_case, but for answers that must be accepted, so there is no report to
// compare.
struct passing_case {
    const char* title;
    const char* case_name;
    e2e::env_list fake;
};

class IntakeAccepts : public testing::TestWithParam<passing_case> {};

TEST_P(IntakeAccepts, Passes) {
    const auto result = e2e::run_intake_with_fake({"--exact", GetParam().case_name}, GetParam().fake);
    EXPECT_EQ(result.code, 0u) << result.out;
}

// These mark how lenient the judgements are. A marker counts anywhere in stderr, even between
// bytes that are not valid UTF-8. The positional case accepts either marker alone, with exit code
// 1 as well as 2. The last entry makes the fake read its input in a case that sends none, so it
// passes only if that input ends.
INSTANTIATE_TEST_SUITE_P(
    Judgements, IntakeAccepts,
    testing::Values(
        passing_case{"MarkerInsideALongerLine", "stdin_body_accepted",
                     {{"FAKE_VESK_STDERR", "prefix NEW-ALARM-SCHEDULED suffix\\n"}}},
        passing_case{"MarkerBesideInvalidBytes", "message_file_body_accepted",
                     {{"FAKE_VESK_STDERR", "\\xfe\\xffNEW-ALARM-SCHEDULED\\xc3"}}},
        passing_case{"OnlyInvalidMarker", "positional_mangled_body_rejected",
                     {{"FAKE_VESK_EXIT", "2"}, {"FAKE_VESK_STDERR", "NEW-ALARM-INVALID"}}},
        passing_case{"OnlyMsysMarker", "positional_mangled_body_rejected",
                     {{"FAKE_VESK_EXIT", "1"}, {"FAKE_VESK_STDERR", "MSYS-mangled"}}},
        passing_case{"ReadsEmptyInputWithoutHanging", "message_file_body_accepted",
                     {{"FAKE_VESK_READ_STDIN", "1"}, {"FAKE_VESK_STDERR", "NEW-ALARM-SCHEDULED"}}}),
    [](const testing::TestParamInfo<passing_case>& param) { return param.param.title; });

}  // namespace
