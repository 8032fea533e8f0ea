// How a run ends: a case that calls exit ends it at once, with status 101, a
// line naming the case and a complete report (the case failed, the others
// running stopped, the summary, the cases that never started, the CI
// document), whatever the number of threads; an orderly end runs the exit
// handlers, the leak check of a sanitizer build among them.
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string_view>

#include "e2e/harness.hpp"
#include "platform/files/fs.hpp"
#include "platform/process/process.hpp"

namespace {

// Runs the exit sample with its temporary directory in `base`; a run that has
// not ended within a minute counts as hanging.
e2e::outcome run_sample(const std::vector<std::string>& args, const std::string& base,
                        const e2e::env_list& env = {}) {
    vesk_test::platform::command cmd;
    cmd.program = e2e::bin_path("exit_sample");
    cmd.args = args;
    cmd.env_changes = env;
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
    // The line naming the cases that never started; nullptr where that
    // depends on the threads' timing.
    const char* not_run;
};

class ExitInCase : public testing::TestWithParam<exit_run> {};

TEST_P(ExitInCase, EndsTheRunNamingTheCaseWithACompleteReport) {
    const e2e::scratch_dir base;
    const std::string xml = base.file("ci.xml");
    const auto result = run_sample(GetParam().args, base.path(), {{"XML_OUTPUT_FILE", xml}});
    EXPECT_EQ(result.code, 101u) << result.out << result.err;
    EXPECT_NE(
        result.err.find("error: test `calls_exit` called exit, which ends the whole test run\n"),
        std::string::npos)
        << result.err;
    EXPECT_NE(result.out.find("test calls_exit ... FAILED\n"), std::string::npos) << result.out;
    EXPECT_EQ(e2e::section_of(result.out, "calls_exit")
                  .rfind("output before exit\nnote: called exit, which ends the whole test run", 0),
              0u)
        << result.out;
    EXPECT_NE(result.out.find("\ntest result: FAILED. "), std::string::npos) << result.out;
    if (GetParam().not_run != nullptr) {
        const std::size_t line = result.out.find("did not run: ");
        EXPECT_EQ(line == std::string::npos ? std::string()
                                            : result.out.substr(result.out.rfind('\n', line) + 1),
                  GetParam().not_run)
            << result.out;
    }
    auto document = vesk_test::platform::read_file(xml);
    ASSERT_TRUE(document) << result.out;
    EXPECT_NE(document.value().find("<testcase name=\"calls_exit\" classname=\"exit_sample\""),
              std::string::npos)
        << document.value();
    EXPECT_NE(document.value().find("<error message=\"called exit, which ends the whole test "
                                    "run\" type=\"crash\">"),
              std::string::npos)
        << document.value();
    EXPECT_EQ(e2e::surefire_schema_errors(document.value()).value_or(""), "");
    EXPECT_EQ(e2e::leftover_homes(base.path()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Runs, ExitInCase,
    testing::Values(
        // On POSIX the filter also selects a forking case, which never starts.
        exit_run{"one_thread", {"--test-threads", "1", "calls_exit"}, nullptr},
        exit_run{"exact", {"--exact", "calls_exit"}, ""},
        // What came after the case is named as not run.
        exit_run{"cases_after_it",
                 {"--test-threads", "1", "--exact", "calls_exit", "passes", "sleeps"},
                 "2 tests did not run: passes, sleeps (the run ended when "
                 "`calls_exit` called exit)\n\n"},
        // Not beside the forking cases: a child forked while the
        // process runs its exit handlers inherits them half run.
        exit_run{"several_threads", {"--test-threads", "3", "--skip", "forks_"}, nullptr}),
    [](const testing::TestParamInfo<exit_run>& row) { return std::string(row.param.title); });

// A case still running when another calls exit fails as stopped.
TEST(ExitInCase, ACaseRunningBesideItFailsAsStopped) {
    const e2e::scratch_dir base;
    const std::string xml = base.file("ci.xml");
    const auto result = run_sample({"--test-threads", "2", "--exact", "calls_exit", "sleeps"},
                                   base.path(), {{"XML_OUTPUT_FILE", xml}});
    EXPECT_EQ(result.code, 101u) << result.out << result.err;
    EXPECT_EQ(e2e::section_of(result.out, "sleeps")
                  .rfind("note: stopped when `calls_exit` called exit", 0),
              0u)
        << result.out;
    EXPECT_NE(result.out.find("test result: FAILED. 0 passed; 2 failed;"), std::string::npos)
        << result.out;
    auto document = vesk_test::platform::read_file(xml);
    ASSERT_TRUE(document) << result.out;
    EXPECT_NE(document.value().find("<error message=\"stopped when `calls_exit` called exit\" "
                                    "type=\"interrupted\">"),
              std::string::npos)
        << document.value();
}

// Exit called on a thread the case was handed to is the case's call.
TEST(ExitInCase, OnAThreadHandedTheCaseIsThatCases) {
    const e2e::scratch_dir base;
    const auto result = run_sample({"--ignored", "--exact", "exit_on_handed_thread"}, base.path());
    EXPECT_EQ(result.code, 101u) << result.out << result.err;
    EXPECT_EQ(result.err,
              "error: test `exit_on_handed_thread` called exit, which ends the whole test run\n");
    EXPECT_EQ(e2e::section_of(result.out, "exit_on_handed_thread"),
              "output before exit\nnote: called exit, which ends the whole test run\n")
        << result.out;
}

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
