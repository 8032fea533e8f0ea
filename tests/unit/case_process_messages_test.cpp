// The bytes between the runner and a case process, and the words for how a
// case process ended.
#include <gtest/gtest.h>

#include "platform/process/case_process_records.hpp"
#include "runner/execution/case_process_messages.hpp"
#include "runner/execution/isolated_executor.hpp"

namespace {

using namespace vesk_test::runner;

TEST(CaseProcessMessages, RequestsAndReportsComeBackAsSent) {
    const case_request request{"a::case with \"quotes\"\n", 42, true};
    const auto back = decode_request(encode(request));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->name, request.name);
    EXPECT_EQ(back->thread_id, 42u);
    EXPECT_TRUE(back->hint_shown);

    const case_report reports[] = {
        {case_outcome::kind::ok, "", std::nullopt, std::nullopt, false, 3, "",
         std::chrono::nanoseconds(0)},
        {case_outcome::kind::failed_with_message, "two\nlines", std::chrono::nanoseconds(1234),
         std::nullopt, true, 9, "check failed: a == b\n  left: 1\n right: 2",
         std::chrono::nanoseconds(1234), true},
        {case_outcome::kind::ignored, "", std::nullopt, std::string("no network"), false, 2, "",
         std::chrono::nanoseconds(987654321)},
    };
    for (const case_report& report : reports) {
        const auto decoded = decode_report(encode(report));
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->type, report.type);
        EXPECT_EQ(decoded->message, report.message);
        EXPECT_EQ(decoded->duration, report.duration);
        EXPECT_EQ(decoded->ignore_message, report.ignore_message);
        EXPECT_EQ(decoded->hint_shown, report.hint_shown);
        EXPECT_EQ(decoded->next_thread_id, report.next_thread_id);
        EXPECT_EQ(decoded->failure_text, report.failure_text);
        EXPECT_EQ(decoded->elapsed, report.elapsed);
        EXPECT_EQ(decoded->stderr_closed, report.stderr_closed);
    }
}

TEST(CaseProcessMessages, CutOrLongerBytesAreRefused) {
    const std::string whole = encode(case_report{});
    EXPECT_FALSE(decode_report(whole.substr(0, whole.size() - 1)));
    EXPECT_FALSE(decode_report(whole + "x"));
    EXPECT_FALSE(decode_report(""));
    EXPECT_FALSE(decode_request("short"));
}

TEST(CaseProcessMessages, EndingsAreNamedBySignalStatusOrLimit) {
    EXPECT_EQ(ending_text(0, 3), "exit status 3");
    EXPECT_EQ(ending_text(0, 0), "exit status 0");
    EXPECT_EQ(timeout_text(std::chrono::milliseconds(2000)), "timed out after 2s");
    EXPECT_EQ(timeout_text(std::chrono::milliseconds(2500)), "timed out after 2.5s");
    EXPECT_EQ(timeout_text(std::chrono::milliseconds(1)), "timed out after 0.001s");
}

// A Windows case process that an unhandled exception ended exits with its
// code, which the failure names.
TEST(CaseProcessMessages, AnExceptionCodeIsNamedByItsCode) {
    EXPECT_EQ(ending_text(0, 0xC0000005u, 0), "exception 0xC0000005 (EXCEPTION_ACCESS_VIOLATION)");
    EXPECT_EQ(ending_text(0, 0xE0434352u, 0), "exception 0xE0434352");
    EXPECT_EQ(ending_text(0, 0u, 3), "exit status 3");
}

// A request that runs a case again for one of its death checks carries the
// check's number; an ordinary one carries 0.
TEST(CaseProcessMessages, ADeathCheckRequestCarriesTheChecksNumber) {
    for (const std::uint64_t check : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{7}}) {
        case_request request;
        request.name = "a::case";
        request.thread_id = 5;
        request.death_check = check;
        const auto back = decode_request(encode(request));
        ASSERT_TRUE(back);
        EXPECT_EQ(back->name, "a::case");
        EXPECT_EQ(back->thread_id, 5u);
        EXPECT_EQ(back->death_check, check);
    }
}

// A case is over once its channels close with a whole report among the
// records; a report cut short, or only homes, is not one.
TEST(CaseProcessRecords, AWholeReportAnywhereInTheRecordsIsFound) {
    using namespace vesk_test::platform;
    const std::string home = framed_record(record_home_listed, "/nonexistent/home-1");
    const std::string gone = framed_record(record_home_unlisted, "/nonexistent/home-1");
    const std::string report = framed_record(record_report, "bytes of the report");
    const struct {
        std::string records;
        bool holds;
    } rows[] = {
        {"", false},
        {gone, false},
        {home + gone, false},
        {report, true},
        {home + gone + report, true},
        {report.substr(0, report.size() - 1), false},
        {gone + report.substr(0, 4), false},
        {framed_record(record_report, ""), true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.records.size());
        EXPECT_EQ(holds_report(row.records), row.holds);
        EXPECT_EQ(settle_records(row.records).has_value(), row.holds);
    }
    EXPECT_EQ(settle_records(home + gone + report), std::string("bytes of the report"));
}

}  // namespace
