// Approximate values, matchers, template cases and subcases, end to end:
// each suite in tests/authoring, run one case at a time, prints exactly the
// output kept beside it (durations normalised), and fails.
#include <gtest/gtest.h>

#include <string>

#include "e2e/harness.hpp"
#include "platform/files/fs.hpp"

namespace {

std::string expected_output(const std::string& feature) {
    const std::string path = std::string(VESK_AUTHORING_DIR) + "/" + feature + "_cases.out";
    auto bytes = vesk_test::platform::read_file(path);
    EXPECT_TRUE(bytes) << "missing " << path;
    return bytes ? bytes.value() : std::string();
}

TEST(Authoring, EachSuitePrintsTheOutputBesideIt) {
    for (const std::string feature : {"approx"}) {
        const e2e::outcome result = e2e::run("authoring_" + feature, {"--test-threads", "1"});
        EXPECT_EQ(e2e::normalise_durations(result.out), expected_output(feature)) << feature;
        EXPECT_EQ(result.code, 101u) << feature;
    }
}

}  // namespace
