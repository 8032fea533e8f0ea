// A case that forks: the child ends at the case boundary with the body's
// outcome as its status (or with its own exit status), or by its own signal,
// and the run goes on.
#include <gtest/gtest.h>

#include <chrono>

#include "e2e/harness.hpp"
#include "platform/process/process.hpp"

namespace {

// Runs the exit sample on `threads` threads over `selection`; a run that has
// not ended within a minute counts as hanging.
vesk_test::platform::run_result run_sample(const char* threads,
                                           const std::vector<std::string>& selection) {
    vesk_test::platform::command cmd;
    cmd.program = e2e::bin_path("exit_sample");
    cmd.args = {"--test-threads", threads};
    cmd.args.insert(cmd.args.end(), selection.begin(), selection.end());
    cmd.time_limit = std::chrono::minutes(1);
    auto result = vesk_test::platform::run_to_completion(cmd);
    if (!result) {
        ADD_FAILURE() << vesk_test::platform::debug_rendering(result.err());
        return {};
    }
    return std::move(result).value();
}

TEST(ForkInCase, TheChildEndsAtTheCaseBoundaryAndTheRunGoesOn) {
    for (const char* threads : {"1", "3"}) {
        const auto result = run_sample(threads, {"forks_"});
        const std::string& out = result.out;
        EXPECT_EQ(result.exit_code, 0u) << out << result.err;
        EXPECT_NE(out.find("test result: ok. 3 passed; 0 failed;"), std::string::npos) << out;
        // One report only: no child went on running the rest of the run.
        EXPECT_EQ(out.find("test result:"), out.rfind("test result:")) << out;
        EXPECT_EQ(out.find("running 3 tests"), out.rfind("running 3 tests")) << out;
    }
}

// A child that a case forked and that ends by a fatal signal, or is sent a
// stop signal, ends by that signal at once; neither ends nor stops the run,
// and nothing in the runner waits for a crash report that only the child
// could write.
TEST(ForkInCase, AChildEndsByItsOwnSignalAndTheRunGoesOn) {
#if defined(__SANITIZE_THREAD__)
    // The thread sanitizer's runtime can deadlock in a forked child of a
    // threaded process when a signal comes from outside: only the child's
    // own fault and abort are checked there.
    const std::vector<std::string> selection = {"--ignored", "forked_child_ends_by", "--skip",
                                                "forked_child_ends_by::sig"};
    const std::string summary = "test result: ok. 2 passed; 0 failed;";
#else
    const std::vector<std::string> selection = {"--ignored", "forked_child_ends_by"};
    const std::string summary = "test result: ok. 5 passed; 0 failed;";
#endif
    for (const char* threads : {"1", "3"}) {
        const auto result = run_sample(threads, selection);
        EXPECT_EQ(result.exit_code, 0u) << result.out << result.err;
        EXPECT_NE(result.out.find(summary), std::string::npos) << result.out;
        EXPECT_EQ(result.err.find("crashed"), std::string::npos) << result.err;
    }
}

}  // namespace
