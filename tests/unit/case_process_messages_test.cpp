// The bytes between the runner and a worker, and the words for how a
// worker ended.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "platform/process/worker_records.hpp"
#include "runner/execution/case_process_messages.hpp"
#include "runner/execution/workers/case_reports.hpp"

namespace {

using namespace vesk_test::runner;

// The name holds quotes and a line break, so an encoding that relied on either as a separator
// would not bring it back whole.
TEST(CaseProcessMessages, RequestsAndReportsComeBackAsSent) {
    const case_request request{"a::case with \"quotes\"\n", 42, true};
    const auto back = decode_request(encode(request));
    ASSERT_TRUE(back);
    // The fields are compared one by one, so a failure names the field that was lost or mixed up.
    EXPECT_EQ(back->name, request.name);
    EXPECT_EQ(back->thread_id, 42u);
    EXPECT_TRUE(back->hint_shown);

    // Between them the rows give each optional field a value once and leave it empty elsewhere,
    // and set both flags each way, so a field dropped or swapped on the way shows. The last row
    // has an elapsed time but no duration, which proves that the two travel separately.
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
        // The checks below dereference the result, so the test has to stop here when decoding
        // fails.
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
    // Even a report with nothing filled in has bytes that must all be there, so the smallest one
    // is enough to test both edges.
    const std::string whole = encode(case_report{});
    // The decoder has to use up its input exactly: one byte too few and one byte too many both
    // give no report, not a partly filled one.
    EXPECT_FALSE(decode_report(whole.substr(0, whole.size() - 1)));
    EXPECT_FALSE(decode_report(whole + "x"));
    EXPECT_FALSE(decode_report(""));
    EXPECT_FALSE(decode_request("short"));
}

TEST(CaseProcessMessages, EndingsAreNamedBySignalStatusOrLimit) {
    // With no signal the exit status is named, and 0 is spelled out like any other status.
    EXPECT_EQ(ending_text(0, 3), "exit status 3");
    EXPECT_EQ(ending_text(0, 0), "exit status 0");
    // The limit is given in milliseconds and worded in seconds, with no more decimals than it
    // needs: 2000 gives 2s, 2500 gives 2.5s and 1 gives 0.001s.
    EXPECT_EQ(timeout_text(std::chrono::milliseconds(2000)), "timed out after 2s");
    EXPECT_EQ(timeout_text(std::chrono::milliseconds(2500)), "timed out after 2.5s");
    EXPECT_EQ(timeout_text(std::chrono::milliseconds(1)), "timed out after 0.001s");
}

// A Windows case process that an unhandled exception ended exits with its
// code, which the failure names.
TEST(CaseProcessMessages, AnExceptionCodeIsNamedByItsCode) {
    // The form with three arguments takes the exception code in the middle; a code other than 0 is
    // named in place of the exit status.
    EXPECT_EQ(ending_text(0, 0xC0000005u, 0), "exception 0xC0000005 (EXCEPTION_ACCESS_VIOLATION)");
    // A code without a known name stands alone, with no parentheses after it.
    EXPECT_EQ(ending_text(0, 0xE0434352u, 0), "exception 0xE0434352");
    // An exception code of 0 means there was none, so the wording falls back to the exit status.
    EXPECT_EQ(ending_text(0, 0u, 3), "exit status 3");
}

// A request that runs a case again for one of its death checks carries the
// check's number; an ordinary one carries 0.
TEST(CaseProcessMessages, ADeathCheckRequestCarriesTheChecksNumber) {
    // 0 is the ordinary request; 1 and 7 show that the number itself is carried, not just a flag.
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

// Records are taken whole from the front of what was read, and one cut
// short waits for the rest; homes are kept listed, every other record is
// handed on.
TEST(WorkerRecords, WholeRecordsAreTakenAndACutOneWaits) {
    using namespace vesk_test::platform;
    // Builds a record the way take_records reads it: one type byte, the length as four bytes
    // copied straight from memory, so in this machine's byte order, then the body. An empty body
    // gives five bytes.
    const auto framed = [](char type, std::string_view bytes) {
        std::string record(1, type);
        const auto size = static_cast<std::uint32_t>(bytes.size());
        record.append(reinterpret_cast<const char*>(&size), sizeof size);
        record.append(bytes);
        return record;
    };
    const std::string home = framed(record_home_listed, "/nonexistent/home-1");
    const std::string gone = framed(record_home_unlisted, "/nonexistent/home-1");
    const std::string report = framed('R', "bytes of the report");
    // Each row gives the bytes read so far, the bodies handed on, how many bytes stay unread and
    // how many homes are listed afterwards. The report is 1 + 4 + 19 = 24 bytes, so without its
    // last byte all 23 stay; a piece of 3 or 4 bytes ends inside the length and stays as well. A
    // record with an empty body is still handed on.
    const struct {
        std::string bytes;
        std::vector<std::string> handed;
        std::size_t left;
        std::size_t homes;
    } rows[] = {
        {"", {}, 0, 0},
        {gone, {}, 0, 0},
        {home, {}, 0, 1},
        {home + gone, {}, 0, 0},
        {report, {"bytes of the report"}, 0, 0},
        {home + gone + report, {"bytes of the report"}, 0, 0},
        {report.substr(0, report.size() - 1), {}, report.size() - 1, 0},
        {gone + report.substr(0, 4), {}, 4, 0},
        {report + report.substr(0, 3), {"bytes of the report"}, 3, 0},
        {framed('R', "") + report, {"", "bytes of the report"}, 0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.bytes.size());
        // take_records removes what it takes from the string it is given, so it works on a copy of
        // the row.
        std::string bytes = row.bytes;
        std::set<std::string> homes;
        std::vector<std::string> handed;
        take_records(bytes, homes, [&](char type, std::string_view body) {
            // Home records change only the set; one that reached this callback would fail here by
            // its type.
            EXPECT_EQ(type, 'R');
            handed.emplace_back(body);
        });
        EXPECT_EQ(handed, row.handed);
        EXPECT_EQ(bytes.size(), row.left);
        EXPECT_EQ(homes.size(), row.homes);
        // Left listed, the home would be removed when this process ends.
        bytes = gone;
        // This also runs for rows that list no home, so unlisting an unknown path has to be
        // harmless.
        take_records(bytes, homes, [](char, std::string_view) {});
        EXPECT_TRUE(homes.empty());
    }
}

}  // namespace
