// How a run in the default mode takes a case that ends the process or never
// ends: a crash on the case's thread or on a thread it started, an abort, a
// terminate, a hang with and without VESK_TEST_TIMEOUT. Whatever happens,
// the failures of earlier cases, the summary and the CI document are there,
// and a crash still ends the process by its own signal or exception code.
#include <gtest/gtest.h>

#include <chrono>

#include "e2e/harness.hpp"
#include "platform/files/fs.hpp"
#include "platform/process/process.hpp"
#include "platform/system/env.hpp"

namespace {

bool contains(const std::string& text, const std::string& piece) {
    return text.find(piece) != std::string::npos;
}

std::string read(const std::string& path) {
    auto bytes = vesk_test::platform::read_file(path);
    return bytes ? bytes.value() : std::string();
}

struct ending_row {
    const char* name;
    std::uint32_t posix_status;
    std::uint32_t windows_status;
    const char* posix_ending;
    const char* windows_ending;
    const char* junit_type_posix;
    const char* junit_type_windows;
    // The failure report of an abort or a terminate; empty for a fault.
    const char* report;
    // The case's captured output, which comes first (also when a thread the
    // case started crashed).
    const char* output;
};

bool on_windows() {
    return vesk_test::platform::exe_suffix() == ".exe";
}

class Crash : public testing::TestWithParam<ending_row> {};

TEST_P(Crash, ReportsEveryCaseAndTheSummaryThenEndsByTheSameEnding) {
    const ending_row& row = GetParam();
    const e2e::scratch_dir dir;
    // In a directory that does not exist yet.
    const std::string xml = dir.file("reports") + "/ci.xml";
    const auto result = e2e::run(
        "endings_sample", {"--test-threads", "1", "--exact", "b_fails", "b_passes", row.name},
        {{"XML_OUTPUT_FILE", xml}});
    const std::string ending = on_windows() ? row.windows_ending : row.posix_ending;
    EXPECT_EQ(result.code, on_windows() ? row.windows_status : row.posix_status)
        << result.out << result.err;
    EXPECT_TRUE(contains(result.err,
                         "error: test `" + std::string(row.name) + "` crashed: " + ending + "\n"))
        << result.err;
    EXPECT_TRUE(contains(result.out, row.output)) << result.out;
    EXPECT_TRUE(contains(e2e::section_of(result.out, "b_fails"), "b_fails failed")) << result.out;
    EXPECT_TRUE(contains(result.out, "test result: FAILED. 1 passed; 2 failed;")) << result.out;
    if (*row.report != '\0') {
        // b_fails and b_passes took ids 2 and 3.
        EXPECT_TRUE(contains(result.err, "' (4) failed at ")) << result.err;
        // At the case's declaration, never in the library.
        EXPECT_TRUE(contains(result.err, "tests/support/endings_sample/endings.cpp:"))
            << result.err;
        EXPECT_TRUE(contains(result.err, std::string(":\n") + row.report + "\n")) << result.err;
        EXPECT_FALSE(contains(result.err, "runner/")) << result.err;
    }
    const std::string document = read(xml);
    EXPECT_TRUE(contains(
        document, "<error message=\"" + ending + "\" type=\"" +
                      (on_windows() ? row.junit_type_windows : row.junit_type_posix) + "\">"))
        << document;
    EXPECT_TRUE(contains(document, "<testcase name=\"b_passes\" classname=\"endings_sample\""))
        << document;
    EXPECT_TRUE(contains(document,
                         "<failure message=\"b_fails failed &lt;on purpose&gt; &amp; "
                         "&quot;quoted&quot;\" type=\"assert\">"))
        << document;
}

INSTANTIATE_TEST_SUITE_P(
    Endings, Crash,
    testing::Values(
        ending_row{"c_null_deref", 128 + 11, 0xC0000005u, "signal 11 (SIGSEGV)",
                   "exception 0xC0000005 (EXCEPTION_ACCESS_VIOLATION)", "SIGSEGV",
                   "EXCEPTION_ACCESS_VIOLATION", "", "output before the crash\n"},
        ending_row{"c_null_deref_on_helper_thread", 128 + 11, 0xC0000005u, "signal 11 (SIGSEGV)",
                   "exception 0xC0000005 (EXCEPTION_ACCESS_VIOLATION)", "SIGSEGV",
                   "EXCEPTION_ACCESS_VIOLATION", "", "output before the crash\n"},
        ending_row{"c_aborts", 128 + 6, 3, "signal 6 (SIGABRT)", "signal 22 (SIGABRT)", "SIGABRT",
                   "SIGABRT", "the process was aborted", "output before the abort\n"},
        ending_row{"c_terminates", 128 + 6, 3, "signal 6 (SIGABRT)", "signal 22 (SIGABRT)",
                   "SIGABRT", "SIGABRT", "terminate called without an active exception",
                   "output before terminate\n"}),
    [](const testing::TestParamInfo<ending_row>& param) { return std::string(param.param.name); });

// The cases that never started are named after the summary and are skipped
// in the CI document, which the schema accepts.
TEST(Crash, NamesTheCasesThatNeverStartedAndLeavesACiDocumentThatTheSchemaAccepts) {
    const e2e::scratch_dir dir;
    const std::string xml = dir.file("ci.xml");
    const auto result =
        e2e::run("endings_sample", {"--test-threads", "1"}, {{"XML_OUTPUT_FILE", xml}});
    EXPECT_TRUE(contains(result.out, "test result: FAILED. 1 passed; 2 failed; 2 ignored;"))
        << result.out;
    // c_aborts crashed the run.
    EXPECT_TRUE(
        contains(result.out, "finished in ") &&
        contains(result.out,
                 "s\n\n6 tests did not run: c_hangs, c_null_deref, "
                 "c_null_deref_on_handed_thread, c_null_deref_on_helper_thread, c_terminates, "
                 "d_fails_then_ends_the_run (the run ended after a crash)\n"))
        << result.out;
    const std::string document = read(xml);
    EXPECT_TRUE(contains(document, "tests=\"11\" failures=\"1\" errors=\"1\" skipped=\"8\""))
        << document;
    EXPECT_TRUE(contains(document,
                         "<testcase name=\"c_terminates\" classname=\"endings_sample\" "
                         "time=\"0\">\n"
                         "      <skipped message=\"not run: the run ended after a "
                         "crash\"/>\n"
                         "    </testcase>\n"))
        << document;
    EXPECT_TRUE(contains(document, "<skipped message=\"no network here\"/>")) << document;
    EXPECT_TRUE(contains(document, "<skipped message=\"not on this machine\"/>")) << document;
    EXPECT_EQ(e2e::surefire_schema_errors(document).value_or(""), "");
}

// A crash on a thread handed a case (in_this_case) is that case's, also
// while another case runs beside it.
TEST(Crash, OnAThreadHandedTheCaseIsThatCases) {
    const auto result = e2e::run("endings_sample", {"--test-threads", "2", "--exact", "c_hangs",
                                                    "c_null_deref_on_handed_thread"});
    const std::string ending =
        on_windows() ? "exception 0xC0000005 (EXCEPTION_ACCESS_VIOLATION)" : "signal 11 (SIGSEGV)";
    EXPECT_EQ(result.code, on_windows() ? 0xC0000005u : 128u + 11u) << result.out << result.err;
    EXPECT_TRUE(contains(result.err,
                         "error: test `c_null_deref_on_handed_thread` crashed: " + ending + "\n"))
        << result.err;
    EXPECT_TRUE(contains(result.err,
                         "error: test `c_hangs` was running when another test "
                         "crashed: " +
                             ending + "\n"))
        << result.err;
    EXPECT_EQ(e2e::section_of(result.out, "c_null_deref_on_handed_thread"),
              "output before the crash\nnote: " + ending + "\n")
        << result.out;
}

// A crash on a retry (VESK_TEST_RETRIES) ends the run; the report keeps the
// earlier try: the tries note, and a rerun record with the try's own output.
TEST(Crash, OnARetryKeepsTheEarlierTries) {
    const e2e::scratch_dir dir;
    const std::string xml = dir.file("ci.xml");
    const auto result =
        e2e::run("endings_sample", {"--test-threads", "1", "--exact", "d_fails_then_ends_the_run"},
                 {{"VESK_TEST_RETRIES", "1"}, {"XML_OUTPUT_FILE", xml}});
    const std::string ending = on_windows() ? "signal 22 (SIGABRT)" : "signal 6 (SIGABRT)";
    EXPECT_EQ(result.code, on_windows() ? 3u : 128u + 6u) << result.out << result.err;
    EXPECT_TRUE(contains(result.out, "FAILED (failed all 2 tries)\n")) << result.out;
    EXPECT_TRUE(contains(result.out, "test result: FAILED. 0 passed; 1 failed;")) << result.out;
    const std::string document = read(xml);
    // In the schema's order: the records of earlier failures, then the error.
    EXPECT_TRUE(contains(document,
                         "      <rerunFailure message=\"failed on try 1\" type=\"assert\">\n"
                         "        <stackTrace>failed on try 1</stackTrace>\n"
                         "        <system-out>printed on try 1\n"))
        << document;
    EXPECT_TRUE(contains(document, "      </rerunFailure>\n      <error message=\"" + ending +
                                       "\" type=\"SIGABRT\">" + ending +
                                       "</error>\n      <system-out>printed on try 2\n"))
        << document;
    EXPECT_EQ(e2e::surefire_schema_errors(document).value_or(""), "");
}

TEST(Hang, FailsAtTheCaseTimeoutAndTheRunGoesOnWithoutWaiting) {
    const e2e::scratch_dir dir;
    const std::string xml = dir.file("ci.xml");
    const auto started = std::chrono::steady_clock::now();
    const auto result = e2e::run("endings_sample", {"--exact", "c_hangs", "b_passes"},
                                 {{"VESK_TEST_TIMEOUT", "1"}, {"XML_OUTPUT_FILE", xml}});
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
    EXPECT_EQ(result.code, 101u) << result.out << result.err;
    EXPECT_TRUE(contains(result.out, "test c_hangs ... FAILED\n")) << result.out;
    EXPECT_TRUE(contains(result.out, "test b_passes ... ok\n")) << result.out;
    EXPECT_TRUE(contains(result.out, "note: timed out: still running after the time limit of 1s"))
        << result.out;
    EXPECT_TRUE(contains(result.out, "test result: FAILED. 1 passed; 1 failed;")) << result.out;
    EXPECT_TRUE(contains(read(xml), "type=\"timeout\">timed out: ")) << read(xml);
}

TEST(Hang, WithoutALimitRunsToItsEnd) {
    const auto result =
        e2e::run("endings_sample", {"--exact", "c_hangs"}, {{"ENDINGS_HANG_MS", "1500"}});
    EXPECT_EQ(result.code, 0u) << result.out << result.err;
    EXPECT_TRUE(contains(result.out, "test c_hangs ... ok\n")) << result.out;
}

}  // namespace

namespace {

// Missing directories are made; a file where a directory is expected is an
// error naming the path, after a complete report.
TEST(CiDocument, InADirectoryThatIsAFileIsAnErrorNamingThePath) {
    const e2e::scratch_dir dir;
    ASSERT_TRUE(vesk_test::platform::write_file(dir.file("a_file"), "").ok());
    const auto result = e2e::run("endings_sample", {"--exact", "b_passes"},
                                 {{"XML_OUTPUT_FILE", dir.file("a_file") + "/ci.xml"}});
    EXPECT_EQ(result.code, 101u);
    EXPECT_TRUE(contains(result.out, "test result: ok. 1 passed;")) << result.out;
    EXPECT_EQ(result.err.rfind("error: cannot write the JUnit file: ", 0), 0u) << result.err;
    EXPECT_TRUE(contains(result.err, "a_file")) << result.err;
}

}  // namespace
