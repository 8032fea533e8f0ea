// The outcome of a case from its expected-failure form and how its body ended.
#include <gtest/gtest.h>

#include "runner/execution/execution.hpp"

namespace {

using vesk_test::runner::case_outcome;
using vesk_test::runner::expected_failure;
using kind = case_outcome::kind;

// Checks how decide_outcome combines what a case expected with how its body ended. Each table row
// pairs an expectation with a body end and gives the resulting kind and the exact message; the
// parameterized test turns the row into a descriptor, asks for the outcome and compares both. A
// separate test covers a descriptor without a source path, whose message carries no position.
struct outcome_case {
    // Becomes the last part of the test's name, so it must be unique in the table and keep to
    // letters, digits and underscores.
    const char* title;
    expected_failure should_fail;
    vesk_test::runner::body_end end;
    kind expected;
    std::string message;
};

vesk_test::runner::body_end returned() {
    return {};
}
vesk_test::runner::body_end failed_with(std::string text) {
    return {true, std::move(text), {}};
}
// A failure whose value is not text: the message is absent rather than empty, and the type name is
// all there is to report.
vesk_test::runner::body_end failed_with_value(std::string type) {
    return {true, std::nullopt, std::move(type)};
}

// Just the expectation and the path vary. The start position 12:4 reappears in the expected
// messages as `:12:4`, so changing it here means changing the table too; the end position does not
// show up there.
vesk_test::runner::case_descriptor descriptor(expected_failure should_fail,
                                              std::string_view source) {
    return vesk_test::runner::case_descriptor{.name = "a_case",
                                              .ignore = false,
                                              .ignore_message = std::nullopt,
                                              .source_path = source,
                                              .start_line = 12,
                                              .start_col = 4,
                                              .end_line = 12,
                                              .end_col = 10,
                                              .should_fail = should_fail,
                                              .compile_fail = false,
                                              .no_run = false,
                                              .kind = vesk_test::runner::case_kind::unit,
                                              .body = vesk_test::runner::plain_body{}};
}

class Outcome : public testing::TestWithParam<outcome_case> {};

TEST_P(Outcome, FollowsTheOutcomeTable) {
    const vesk_test::runner::case_descriptor d = descriptor(GetParam().should_fail, "tests\\file");
    const case_outcome outcome = vesk_test::runner::decide_outcome(d, GetParam().end);
    EXPECT_EQ(outcome.type, GetParam().expected);
    EXPECT_EQ(outcome.message, GetParam().message);
}

const expected_failure not_expected{};
const expected_failure any{expected_failure::form::any, {}};
const expected_failure containing{expected_failure::form::containing, "needle"};

// A substring is enough for `containing`: "a needle here" matches. On a miss the message quotes
// the text with its quotes and newline escaped, so it stays on one line. A value without text
// satisfies `any` but can never satisfy `containing`.
INSTANTIATE_TEST_SUITE_P(
    Table, Outcome,
    testing::Values(
        outcome_case{"PlainReturns", not_expected, returned(), kind::ok, ""},
        outcome_case{"PlainFails", not_expected, failed_with("x"), kind::failed, ""},
        outcome_case{"AnyReturns", any, returned(), kind::failed_with_message,
                     "case did not fail as expected at tests\\file:12:4"},
        outcome_case{"AnyFails", any, failed_with("x"), kind::ok, ""},
        outcome_case{"AnyFailsWithValue", any, failed_with_value("int"), kind::ok, ""},
        outcome_case{"ContainingReturns", containing, returned(), kind::failed_with_message,
                     "case did not fail as expected at tests\\file:12:4"},
        outcome_case{"ContainingMatches", containing, failed_with("a needle here"), kind::ok, ""},
        outcome_case{"ContainingMisses", containing, failed_with("say \"hi\"\n"),
                     kind::failed_with_message,
                     "failure message did not contain the expected string\n"
                     "   failure message: \"say \\\"hi\\\"\\n\"\n"
                     "expected substring: \"needle\""},
        outcome_case{"ContainingGetsValue", containing, failed_with_value("int"),
                     kind::failed_with_message,
                     "expected a failure with a text message\n"
                     "found non-string value: `int`\n"
                     "    expected substring: \"needle\""}),
    [](const testing::TestParamInfo<outcome_case>& param) { return param.param.title; });

// The parameterized cases run under the suite name Table/Outcome, so a plain TEST can use the name
// Outcome beside them.
TEST(Outcome, DidNotFailMessageHasNoPositionWithoutASourcePath) {
    const vesk_test::runner::case_descriptor d = descriptor(any, "");
    EXPECT_EQ(vesk_test::runner::decide_outcome(d, returned()).message,
              "case did not fail as expected");
}

}  // namespace
