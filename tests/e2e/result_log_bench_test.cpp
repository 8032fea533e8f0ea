// The result log's line for a measured benchmark under --report-time.
#include <gtest/gtest.h>

#include <regex>

#include "e2e/harness.hpp"
#include "platform/files/fs.hpp"

namespace {

TEST(ResultLog, BenchmarkLineCarriesNoDurationLikeTheOtherReports) {
    e2e::scratch_dir dir;
    const std::string log = dir.file("results.log");
    // Giving --bench together with --test runs the ordinary case and still measures the benchmark,
    // so one log holds both kinds of line. A single thread keeps the two lines in the order the
    // pattern below expects.
    const auto result =
        e2e::run("sampler",
                 {"-Zunstable-options", "--report-time", "--bench", "--test", "--logfile", log,
                  "--test-threads", "1", "--exact", "bench::summing", "passes"},
                 {{"VESK_TEST_DEVBUILD", "1"}});
    EXPECT_EQ(result.code, 0u) << result.err;
    const std::string lines = vesk_test::platform::read_file(log).value();
    // Ordinary cases keep their time; the benchmark's line ends with its name.
    const std::regex expected(
        "ok passes <[0-9]+\\.[0-9]{3}s>\n"
        " *[0-9,]+\\.[0-9]{2} ns/iter \\(\\+/- [0-9,]+\\.[0-9]{2}\\)( = [0-9]+ MB/s)? "
        "bench::summing\n");
    // regex_match must cover the whole log, so an extra line or a duration after bench::summing
    // fails it.
    EXPECT_TRUE(std::regex_match(lines, expected)) << lines;
    EXPECT_NE(result.out.find("test passes ... ok <"), std::string::npos) << result.out;
    // No < may occur between bench: and the end of the line, so a trailing <0.000s> on the
    // benchmark would not match.
    const std::regex bench_line("\ntest bench::summing +\\.\\.\\. bench: [^<\n]*\n");
    EXPECT_TRUE(std::regex_search(result.out, bench_line)) << result.out;
}

}  // namespace
