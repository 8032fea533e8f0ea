// Retries of a case whose process ends before it reports (isolation mode):
// the crash of an earlier try is a flaky error of the case that passed.
#include <gtest/gtest.h>

#include "e2e/harness.hpp"
#include "platform/files/fs.hpp"

namespace {

std::string read(const std::string& path) {
    auto bytes = vesk_test::platform::read_file(path);
    return bytes ? bytes.value() : std::string();
}

TEST(IsolatedRetries, ACaseWhoseFirstProcessCrashedPassesAsFlaky) {
    const e2e::scratch_dir dir;
    const std::string xml = dir.file("ci.xml");
    const auto result =
        e2e::run("retry_sample", {"--test-threads", "1", "--exact", "crashes_then_passes"},
                 {{"VESK_TEST_ISOLATE", "1"},
                  {"VESK_TEST_RETRIES", "1"},
                  {"RETRY_SAMPLE_COUNTS", dir.path()},
                  {"XML_OUTPUT_FILE", xml}});
    EXPECT_EQ(result.code, 0u) << result.out << result.err;
    EXPECT_NE(result.out.find("test crashes_then_passes ... ok (flaky: passed on try 2 of 2)\n"),
              std::string::npos)
        << result.out;
    const std::string document = read(xml);
    EXPECT_NE(document.find("flakes=\"1\""), std::string::npos) << document;
    EXPECT_NE(document.find("      <flakyError message=\"signal 6 (SIGABRT)\" type=\"SIGABRT\">\n"
                            "        <stackTrace>signal 6 (SIGABRT)</stackTrace>\n"
                            "        <system-out>printed on try 1\n</system-out>\n"
                            "      </flakyError>\n"),
              std::string::npos)
        << document;
}

}  // namespace
