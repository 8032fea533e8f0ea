// Death checks on Linux: a statement whose helper outlives it, and the
// marker of a statement's process set by hand.
#include <dirent.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "e2e/harness.hpp"
#include "platform/files/fs.hpp"

namespace {

using e2e::run;

// Whether a live process runs `sleep <seconds>`.
bool sleep_running(const std::string& seconds) {
    const std::string wanted = "sleep" + std::string(1, '\0') + seconds + std::string(1, '\0');
    DIR* proc = ::opendir("/proc");
    bool found = false;
    while (dirent* entry = proc != nullptr ? ::readdir(proc) : nullptr) {
        const auto cmdline =
            vesk_test::platform::read_file("/proc/" + std::string(entry->d_name) + "/cmdline");
        found = found || (cmdline && cmdline.value() == wanted);
    }
    if (proc != nullptr) {
        ::closedir(proc);
    }
    return found;
}

// The statement leaves `sleep` in the background holding its standard
// error, then aborts: the check holds once the statement's process has
// ended (after a short grace, not the helper's half minute), and the helper
// ends with it; in the runner's process (the executable started again) and
// in a case process (a fork).
TEST(DeathChecks, SettleWhenTheStatementsProcessEndsAndEndWhatItLeft) {
    for (const bool isolated : {false, true}) {
        SCOPED_TRACE(isolated ? "isolated" : "default mode");
        // A number that names this test's helper alone.
        const std::string seconds = "30." + std::to_string(::getpid()) + (isolated ? "1" : "2");
        e2e::env_list env{{"DEATH_HELPER_SLEEP", seconds}};
        if (isolated) {
            env.emplace_back("VESK_TEST_ISOLATE", "1");
        }
        const auto start = std::chrono::steady_clock::now();
        const auto result =
            run("checks_sample", {"--exact", "death_leaves_a_helper_holding_stderr"}, env);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(result.code, 0u) << result.out << result.err;
        EXPECT_NE(result.out.find("test death_leaves_a_helper_holding_stderr ... ok\n"),
                  std::string::npos)
            << result.out;
        // Far below the helper's half minute.
        EXPECT_LT(took, std::chrono::seconds(15));
        EXPECT_FALSE(sleep_running(seconds));
    }
}

TEST(DeathChecks, AStatementMarkerSetByHandStopsTheProcess) {
    const auto result = run("checks_sample", {"--exact", "death_by_any_exit_status"},
                            {{"VESK_TEST_DEATH_STATEMENT", "1"}});
    EXPECT_EQ(result.code, 101u) << result.out;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
              "error: VESK_TEST_DEATH_STATEMENT is set, but not by the runner: it marks a process "
              "that the runner starts to run one death check; unset it\n");
}

}  // namespace
