// A case that forks: the child ends at the case boundary with the body's
// outcome as its status (or with its own exit status), and the run goes on.
#include <gtest/gtest.h>

#include <chrono>

#include "e2e/harness.hpp"
#include "platform/process/process.hpp"

namespace {

TEST(ForkInCase, TheChildEndsAtTheCaseBoundaryAndTheRunGoesOn) {
    for (const char* threads : {"1", "3"}) {
        vesk_test::platform::command cmd;
        cmd.program = e2e::bin_path("exit_sample");
        cmd.args = {"--test-threads", threads, "forks_"};
        cmd.time_limit = std::chrono::minutes(1);
        const auto result = vesk_test::platform::run_to_completion(cmd);
        ASSERT_TRUE(result) << vesk_test::platform::debug_rendering(result.err());
        const std::string& out = result.value().out;
        EXPECT_EQ(result.value().exit_code, 0u) << out << result.value().err;
        EXPECT_NE(out.find("test result: ok. 3 passed; 0 failed;"), std::string::npos) << out;
        // One report only: no child went on running the rest of the run.
        EXPECT_EQ(out.find("test result:"), out.rfind("test result:")) << out;
        EXPECT_EQ(out.find("running 3 tests"), out.rfind("running 3 tests")) << out;
    }
}

// A child that a case forked and that ends by a fatal signal, or is sent a
// stop signal, ends by that signal at once; neither ends nor stops the run.
// Before, a crashing child parked and left the runner's crash watcher
// spinning, and a stop signal to a child stopped the whole run.
TEST(ForkInCase, AChildEndsByItsOwnSignalAndTheRunGoesOn) {
    for (const char* threads : {"1", "3"}) {
        vesk_test::platform::command cmd;
        cmd.program = e2e::bin_path("exit_sample");
        cmd.args = {"--test-threads", threads, "--ignored", "forked_child_ends_by"};
        cmd.time_limit = std::chrono::minutes(1);
        const auto result = vesk_test::platform::run_to_completion(cmd);
        ASSERT_TRUE(result) << vesk_test::platform::debug_rendering(result.err());
        const std::string& out = result.value().out;
        EXPECT_EQ(result.value().exit_code, 0u) << out << result.value().err;
        EXPECT_NE(out.find("test result: ok. 5 passed; 0 failed;"), std::string::npos) << out;
        EXPECT_EQ(result.value().err.find("crashed"), std::string::npos) << result.value().err;
    }
}

}  // namespace
