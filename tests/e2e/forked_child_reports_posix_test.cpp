// A child forked by a case: its output and failed checks reach the process's
// own streams, and its failed check makes it end with a failing status.
#include <gtest/gtest.h>

#include <string>

#include "e2e/harness.hpp"

namespace {

bool holds(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(ForkedChild, OutputAndFailuresGoStraightOutAndTheStatusSaysFailed) {
    for (const bool captured : {true, false}) {
        std::vector<std::string> args = {"--exact", "forked_child_reports"};
        if (!captured) {
            args.push_back("--no-capture");
        }
        const auto result = e2e::run("exit_sample", args);
        EXPECT_EQ(result.code, 101u) << result.out << result.err;
        EXPECT_TRUE(holds(result.out, "printf from the child\n")) << result.out;
        EXPECT_TRUE(holds(result.out, "[forked_child_reports] cout from the child\n"))
            << result.out;
        EXPECT_TRUE(holds(result.err, "[forked_child_reports] check failed: 2 + 2 == 5\n"))
            << result.err;
        EXPECT_TRUE(holds(result.out, "test forked_child_reports ... FAILED\n")) << result.out;
        // Captured, the parent's report is in the failures section; not captured, on standard error.
        EXPECT_TRUE(holds(result.out + result.err,
                          "  left: 101\n right: 0\nthe child's exit status\n"))
            << result.out << result.err;
    }
}

}  // namespace
