// Worker mode on Windows: a worker ended at once, as a kill from outside
// ends it.
#include <gtest/gtest.h>

#include "e2e/harness.hpp"

namespace {

// Its worker ended without a word: the case runs once more in a fresh
// worker and, passing there, is reported as passed with a note that its
// first worker died; the case beside it keeps its own result.
TEST(WorkerKilled, ItsCaseRunsAgainInAFreshWorkerAndPassesWithANote) {
    const e2e::scratch_dir scratch;
    const auto result =
        e2e::run("isolation_sample",
                 {"--test-threads", "2", "--show-output", "--exact", "killed_once_then_passes",
                  "beside_fails"},
                 {{"VESK_TEST_ISOLATE", "worker"}, {"KILL_ME_FILE", scratch.file("k")}});
    EXPECT_EQ(result.code, 101u) << result.err;
    EXPECT_NE(result.out.find("test killed_once_then_passes ... ok"), std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("---- killed_once_then_passes stdout ----\n"
                              "note: its first worker died (exit status 9); it ran again in a "
                              "fresh worker\n"
                              "output of killed_once_then_passes\n"),
              std::string::npos)
        << result.out;
    EXPECT_EQ(e2e::section_of(result.out, "beside_fails").find("output of beside_fails\n"), 0u)
        << result.out;
    EXPECT_NE(result.out.find("test result: FAILED. 1 passed; 1 failed;"), std::string::npos)
        << result.out;
}

}  // namespace
