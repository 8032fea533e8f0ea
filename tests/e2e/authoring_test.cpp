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
        {"templates", {}},
        {"matchers", {}},
    };
    for (const auto& row : rows) {
        const e2e::outcome result =
            e2e::run("authoring_" + row.feature, {"--test-threads", "1", "--show-output"}, row.env);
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

TEST(Authoring, TemplateCasesAreNamedByTheTypeAsWritten) {
    const e2e::outcome listed = e2e::run("authoring_templates", {"--list"});
    EXPECT_TRUE(holds(listed.out,
                      "default_is_empty<int>: test\ndefault_is_empty<int_pair>: test\n"
                      "default_is_empty<std::string>: test\n"
                      "default_is_empty<std::vector<double>>: test\n"))
        << listed.out;
    // --exact takes the whole name, brackets and all; a filter a part of it.
    const e2e::outcome exact =
        e2e::run("authoring_templates", {"--exact", "default_is_empty<std::vector<double>>"});
    EXPECT_EQ(exact.code, 0u);
    EXPECT_TRUE(
        holds(exact.out, "running 1 test\ntest default_is_empty<std::vector<double>> ... ok\n"))
        << exact.out;
    const e2e::outcome filtered = e2e::run("authoring_templates", {"holds_a_thousand<", "-q"});
    EXPECT_TRUE(holds(filtered.out, "running 3 tests\n")) << filtered.out;
    EXPECT_TRUE(holds(filtered.out, "holds_a_thousand<char>")) << filtered.out;
    // Tags given with the attributes select every case of the list.
    const e2e::outcome tagged = e2e::run("authoring_templates", {}, {{"VESK_TEST_TAGS", "sizes"}});
    EXPECT_EQ(tagged.code, 0u) << tagged.out;
    EXPECT_TRUE(holds(tagged.out, "running 2 tests\n")) << tagged.out;
    EXPECT_TRUE(holds(tagged.out, "fails_as_expected<unsigned> - must fail ... ok")) << tagged.out;
    // In a JUnit document the brackets are references.
    const e2e::outcome junit = e2e::run(
        "authoring_templates",
        {"-Z", "unstable-options", "--format", "junit", "--exact", "default_is_empty<std::string>"},
        {{"VESK_TEST_DEVBUILD", "1"}});
    EXPECT_TRUE(holds(junit.out, "name=\"default_is_empty&lt;std::string&gt;\"")) << junit.out;
}

}  // namespace
