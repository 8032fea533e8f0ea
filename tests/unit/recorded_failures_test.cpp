// How failures recorded on a case (expectations, swallowed checks) join the
// way its body ended.
#include <gtest/gtest.h>

#include "runner/execution/case_context.hpp"

namespace {

using vesk_test::runner::body_end;
using vesk_test::runner::with_recorded_failures;

TEST(RecordedFailures, NoneLeaveTheEndAsItWas) {
    const body_end returned = with_recorded_failures({}, {});
    EXPECT_FALSE(returned.failed);
    EXPECT_FALSE(returned.text.has_value());
    const body_end failed = with_recorded_failures({true, "boom", {}}, {});
    EXPECT_TRUE(failed.failed);
    EXPECT_EQ(failed.text, "boom");
}

TEST(RecordedFailures, FailABodyThatReturned) {
    const body_end end = with_recorded_failures({}, {"first", "second"});
    EXPECT_TRUE(end.failed);
    EXPECT_EQ(end.text, "first\nsecond");
}

TEST(RecordedFailures, KeepTheEndingFailureOnce) {
    // A failure through fail() is recorded and also ends the body.
    EXPECT_EQ(with_recorded_failures({true, "second", {}}, {"first", "second"}).text,
              "first\nsecond");
    // An exception of the author's own is not recorded: it is added.
    EXPECT_EQ(with_recorded_failures({true, "thrown", {}}, {"first"}).text, "first\nthrown");
    // A value that is not text: the recorded messages stand.
    EXPECT_EQ(with_recorded_failures({true, std::nullopt, "int"}, {"first"}).text, "first");
}

TEST(RecordedFailures, LetAnExpectedFailureMatchAnyOfThem) {
    using vesk_test::runner::case_outcome;
    using vesk_test::runner::expected_failure;
    vesk_test::runner::case_descriptor d{
        .name = "a_case",
        .ignore = false,
        .ignore_message = std::nullopt,
        .source_path = "tests/file.cpp",
        .start_line = 1,
        .start_col = 1,
        .end_line = 1,
        .end_col = 7,
        .should_fail = {expected_failure::form::containing, "first"},
        .compile_fail = false,
        .no_run = false,
        .kind = vesk_test::runner::case_kind::integration,
        .body = vesk_test::runner::plain_body{}};
    const body_end end = with_recorded_failures({}, {"the first one", "the second one"});
    EXPECT_EQ(vesk_test::runner::decide_outcome(d, end).type, case_outcome::kind::ok);
    d.should_fail = {expected_failure::form::containing, "third"};
    EXPECT_EQ(vesk_test::runner::decide_outcome(d, end).type,
              case_outcome::kind::failed_with_message);
}

}  // namespace
