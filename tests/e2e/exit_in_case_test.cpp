// How a run ends: a case that calls exit ends it at once, with status 101 and
// a line naming the case, whatever the number of threads; an orderly end runs
// the exit handlers, the leak check of a sanitizer build among them.
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string_view>

#include "e2e/harness.hpp"
#include "platform/process/process.hpp"

namespace {

// Runs the exit sample with its temporary directory in `base`; a run that has
// not ended within a minute counts as hanging.
e2e::outcome run_sample(const std::vector<std::string>& args, const std::string& base) {
    vesk_test::platform::command cmd;
    cmd.program = e2e::bin_path("exit_sample");
    cmd.args = args;
    cmd.env("TMPDIR", base).env("TMP", base).env("TEMP", base);
    cmd.time_limit = std::chrono::minutes(1);
    auto result = vesk_test::platform::run_to_completion(cmd);
    if (!result) {
        throw std::runtime_error("exit_sample: " +
                                 vesk_test::platform::debug_rendering(result.err()));
    }
    return e2e::outcome{result.value().exit_code, result.value().out, result.value().err};
}

struct exit_run {
    const char* title;
    std::vector<std::string> args;
};

class ExitInCase : public testing::TestWithParam<exit_run> {};

TEST_P(ExitInCase, EndsTheRunNamingTheCase) {
    const e2e::scratch_dir base;
    const auto result = run_sample(GetParam().args, base.path());
    EXPECT_EQ(result.code, 101u) << result.out << result.err;
    EXPECT_NE(
        result.err.find("error: test `calls_exit` called exit, which ends the whole test run\n"),
        std::string::npos)
        << result.err;
    EXPECT_NE(result.out.find("output before exit\n"), std::string::npos) << result.out;
    EXPECT_EQ(e2e::leftover_homes(base.path()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Runs, ExitInCase,
    testing::Values(exit_run{"one_thread", {"--test-threads", "1", "calls_exit"}},
                    exit_run{"exact", {"--exact", "calls_exit"}},
                    // Not beside the forking cases: a child forked while the
                    // process runs its exit handlers inherits them half run.
                    exit_run{"several_threads", {"--test-threads", "3", "--skip", "forks_"}}),
    [](const testing::TestParamInfo<exit_run>& row) { return std::string(row.param.title); });

// Two cases call exit at the same moment while other cases keep starting and
// ending: one of them ends the run, once, and nothing uses freed state (the
// sanitizer lanes see that; the plain lanes see the single end).
TEST(ExitRace, EndsTheRunOnceAndCleanly) {
    constexpr std::string_view named_exit = "` called exit, which ends the whole test run\n";
    for (int attempt = 0; attempt < 5; ++attempt) {
        const e2e::scratch_dir base;
        const auto result =
            run_sample({"--test-threads", "4", "--ignored", "exit_race"}, base.path());
        EXPECT_EQ(result.code, 101u) << result.out << result.err;
        std::size_t lines = 0;
        for (auto at = result.err.find(named_exit); at != std::string::npos;
             at = result.err.find(named_exit, at + 1)) {
            ++lines;
        }
        EXPECT_EQ(lines, 1u) << result.err;
        EXPECT_EQ(result.err.find("Sanitizer"), std::string::npos) << result.err;
    }
}

#if defined(__SANITIZE_ADDRESS__) || defined(VESK_EXECUTABLES_UNDER_ASAN)
constexpr bool leak_checked = true;
#elif defined(__has_feature)
constexpr bool leak_checked = __has_feature(address_sanitizer);
#else
constexpr bool leak_checked = false;
#endif

TEST(LeakCheck, SeesWhatACaseLeakedWhenTheRunEnds) {
    if (!leak_checked) {
        GTEST_SKIP() << "only an AddressSanitizer build checks for leaks";
    }
    const e2e::scratch_dir base;
    const auto result = run_sample({"--exact", "leaks"}, base.path());
    EXPECT_NE(result.out.find("test result: ok. 1 passed;"), std::string::npos) << result.out;
    EXPECT_NE(result.code, 0u);
    EXPECT_NE(result.err.find("LeakSanitizer: detected memory leaks"), std::string::npos)
        << result.err;
}

}  // namespace
