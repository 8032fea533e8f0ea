// Approximate values, matchers, template cases and subcases, end to end:
// each suite in tests/authoring, run one case at a time with the output of
// passing cases shown, prints exactly the output kept beside it (durations
// normalised), and fails.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/harness.hpp"
#include "platform/files/fs.hpp"

namespace {

std::string expected_output(const std::string& feature) {
    const std::string path = std::string(VESK_AUTHORING_DIR) + "/" + feature + "_cases.out";
    auto bytes = vesk_test::platform::read_file(path);
    EXPECT_TRUE(bytes) << "missing " << path;
    return bytes ? bytes.value() : std::string();
}

bool holds(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(Authoring, EachSuitePrintsTheOutputBesideIt) {
    const struct {
        std::string feature;
        e2e::env_list env;
    } rows[] = {
        {"approx", {}},
        // What each path printed shows the order of the paths.
        {"subcases", {}},
        // A process per case reports the same bytes.
        {"subcases", {{"VESK_TEST_ISOLATE", "case"}}},
    };
    for (const auto& row : rows) {
        const e2e::outcome result = e2e::run("authoring_" + row.feature,
                                             {"--test-threads", "1", "--show-output"}, row.env);
        EXPECT_EQ(e2e::normalise_durations(result.out), expected_output(row.feature))
            << row.feature;
        EXPECT_EQ(result.code, 101u) << row.feature;
    }
}

TEST(Authoring, ARetryRunsEveryPathAgain) {
    const e2e::outcome result =
        e2e::run("authoring_subcases", {"--exact", "retried_paths", "--show-output"},
                 {{"VESK_TEST_RETRIES", "1"}});
    EXPECT_EQ(result.code, 0u) << result.out;
    EXPECT_TRUE(holds(result.out, "try 2: a\ntry 2: b\n")) << result.out;
    EXPECT_TRUE(holds(result.out, "test retried_paths ... ok (flaky: passed on try 2 of 2)"))
        << result.out;
}

}  // namespace
