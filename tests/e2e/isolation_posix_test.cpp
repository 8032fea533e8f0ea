// Isolation mode on POSIX: each way a case process can end, its output in the
// order written, a stop that leaves nothing behind, and death checks.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "e2e/fake_processes.hpp"
#include "e2e/harness.hpp"
#include "platform/files/fs.hpp"
#include "platform/process/process.hpp"

namespace {

using e2e::run;

// The file's bytes; empty when it cannot be read.
std::string file_text(const std::string& path) {
    auto bytes = vesk_test::platform::read_file(path);
    return bytes ? bytes.value() : std::string();
}

// The processes whose environment holds `entry` (NAME=value), found in /proc:
// a run given an entry of its own finds its fork server and case processes,
// and only them.
std::vector<std::string> processes_with(const std::string& entry) {
    std::vector<std::string> found;
    std::error_code error;
    for (const auto& dir : std::filesystem::directory_iterator("/proc", error)) {
        const std::string pid = dir.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        const std::string environ = file_text(dir.path().string() + "/environ");
        if (environ.find(std::string(1, '\0') + entry + '\0') != std::string::npos ||
            environ.rfind(entry + '\0', 0) == 0) {
            found.push_back(pid);
        }
    }
    return found;
}

// Waits a while for the tagged processes to end; what is left.
std::vector<std::string> left_after_a_while(const std::string& entry) {
    std::vector<std::string> left = processes_with(entry);
    for (int i = 0; i < 500 && !left.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        left = processes_with(entry);
    }
    return left;
}

std::string run_tag() {
    return "ISOLATION_RUN_TAG=" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

e2e::env_list isolated(e2e::env_list more = {}) {
    more.emplace_back("VESK_TEST_ISOLATE", "1");
    return more;
}

// The isolation sample started isolated in the background, running
// makes_home_and_waits and passes, with a home file, a temporary directory
// and output files of its own; `tag` (NAME=value, or empty) goes into its
// environment.
struct background_run {
    e2e::scratch_dir scratch;
    std::string home_file = scratch.file("home");
    std::string temp = scratch.file("tmp");
    std::string out_path = scratch.file("out");
    std::string err_path = scratch.file("err");
    pid_t runner = -1;

    bool start(const char* threads, const std::string& tag = {}, const char* mode = "1") {
        if (!vesk_test::platform::create_dir_all(temp)) {
            return false;
        }
        const std::string program = e2e::bin_path("isolation_sample");
        runner = ::fork();
        if (runner == 0) {
            if (!tag.empty()) {
                const std::size_t equals = tag.find('=');
                ::setenv(tag.substr(0, equals).c_str(), tag.substr(equals + 1).c_str(), 1);
            }
            ::setenv("VESK_TEST_ISOLATE", mode, 1);
            ::setenv("ISOLATION_HOME_FILE", home_file.c_str(), 1);
            ::setenv("TMPDIR", temp.c_str(), 1);
            const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
            const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
            ::dup2(out, 1);
            ::dup2(err, 2);
            ::execl(program.c_str(), program.c_str(), "--test-threads", threads, "--exact",
                    "makes_home_and_waits", "passes", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        return runner > 0;
    }
};

TEST(IsolationEndings, EachEndingFailsItsCaseByNameAndTheRunGoesOn) {
    struct row {
        const char* name;
        const char* printed;
        const char* ending;
    };
    const row rows[] = {
        {"ends_by_signal", "output before the signal\n", "note: signal 11 (SIGSEGV)"},
        {"ends_by_abort", "output before the abort\n", "note: signal 6 (SIGABRT)"},
        {"ends_by_abort_after_printf", "printf before the abort\n", "note: signal 6 (SIGABRT)"},
        {"ends_by_terminate",
         "output before terminate\nterminate called without an active exception\n",
         "note: signal 6 (SIGABRT)"},
        {"ends_by_exit_3", "printf before exit\n", "note: exit status 3"},
        {"ends_by_exit_minus_1", "printf before exit\n", "note: exit status 255"},
        {"ends_at_time_limit", "output before the limit\n", "note: timed out after 1s"},
        // The note starts a line of its own.
        {"ends_by_abort_mid_line", "output without newline\n", "note: signal 6 (SIGABRT)"},
        // Its failure report went nowhere; the failure's text is still shown.
        {"closes_its_standard_streams_then_fails", "printed before closing\n",
         "failed with its streams closed\n"},
    };
    std::vector<std::string> args = {"--test-threads", "3", "--exact", "passes"};
    for (const row& r : rows) {
        args.emplace_back(r.name);
    }
    const auto result = run("isolation_sample", args, isolated({{"VESK_TEST_TIMEOUT", "1"}}));
    EXPECT_EQ(result.code, 101u) << result.err;
    EXPECT_NE(result.out.find("test result: FAILED. 1 passed; 9 failed;"), std::string::npos)
        << result.out;
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_NE(result.out.find(std::string("test ") + r.name + " ... FAILED"), std::string::npos)
            << result.out;
        if (e2e::under_sanitizer && std::string_view(r.name) == "ends_by_signal") {
            continue;
        }
        EXPECT_EQ(e2e::section_of(result.out, r.name).find(std::string(r.printed) + r.ending), 0u)
            << result.out;
    }
}

// Whether its cases pass, fail or die, a run that ends leaves none of its
// processes behind: no case process, no fork server, no process forked
// ahead of a case that never came.
// The same of workers and their server.
TEST(IsolationEnd, ARunLeavesNoProcessOfItsOwnBehind) {
    for (const char* mode : {"1", "worker"}) {
        SCOPED_TRACE(mode);
        const std::string tag = run_tag() + mode;
        const std::string name = tag.substr(0, tag.find('='));
        const auto result =
            run("isolation_sample",
                {"--test-threads", "2", "--exact", "passes", "ends_by_abort", "ends_by_exit_3",
                 "prints_every_way_then_fails"},
                {{name, tag.substr(tag.find('=') + 1)}, {"VESK_TEST_ISOLATE", mode}});
        EXPECT_EQ(result.code, 101u) << result.err;
        EXPECT_NE(result.out.find("test result: FAILED. 1 passed; 3 failed;"), std::string::npos)
            << result.out;
        EXPECT_EQ(left_after_a_while(tag), std::vector<std::string>{});
    }
}

TEST(IsolationEndings, OutputOfPrintfStreamsAndChildrenKeepsItsOrder) {
    const auto result =
        run("isolation_sample", {"--exact", "prints_every_way_then_fails"}, isolated());
    EXPECT_EQ(result.code, 101u);
    EXPECT_EQ(
        e2e::section_of(result.out, "prints_every_way_then_fails")
            .find("one from printf\ntwo from std::cout\nthree from stderr\nfour from std::cerr\n"
                  "five from a child\nsix from std::cout\n"),
        0u)
        << result.out;
}

// Each case process (or worker) that a stop ends goes with its tree, and the
// homes it made are removed.
TEST(IsolationStop, AStopEndsEveryCaseProcessAndLeavesNoHome) {
    for (const char* mode : {"1", "worker"}) {
        SCOPED_TRACE(mode);
        const std::string tag = run_tag() + mode;
        background_run background;
        ASSERT_TRUE(background.start("2", tag, mode));
        // Stopped once the home is made and the other case is reported.
        std::string written;
        for (int i = 0; i < 1000; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            written = file_text(background.home_file);
            if (!written.empty() &&
                file_text(background.out_path).find("test passes ... ok\n") != std::string::npos) {
                break;
            }
        }
        ASSERT_FALSE(written.empty());
        const std::string home = written.substr(0, written.find('\n'));
        const std::uint64_t case_pid = std::stoull(written.substr(written.find('\n') + 1));
        EXPECT_TRUE(e2e::process_running(case_pid));
        ::kill(background.runner, SIGTERM);
        int status = 0;
        ASSERT_EQ(::waitpid(background.runner, &status, 0), background.runner);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
        EXPECT_EQ(
            file_text(background.err_path),
            "test run interrupted by SIGTERM: 1 running test stopped\n    makes_home_and_waits\n");
        EXPECT_FALSE(e2e::process_running(case_pid));
        EXPECT_EQ(left_after_a_while(tag), std::vector<std::string>{});
        EXPECT_EQ(e2e::leftover_homes(background.temp), std::vector<std::string>{}) << home;
    }
}

// The fork server killed from outside takes its case processes with it: the
// runner says so, fails the case that was running and the cases still to
// run, removes the homes, and ends instead of waiting for words that never
// come.
TEST(IsolationStop, AForkServerKilledFromOutsideFailsTheRestOfTheRun) {
    background_run background;
    ASSERT_TRUE(background.start("1"));
    std::string written;
    for (int i = 0; i < 1000 && written.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        written = file_text(background.home_file);
    }
    ASSERT_FALSE(written.empty());
    const std::string case_pid = written.substr(written.find('\n') + 1);
    // The case process's parent is the fork server: the fourth field of its
    // stat line, after the parenthesised name.
    const std::string stat =
        file_text("/proc/" + case_pid.substr(0, case_pid.find('\n')) + "/stat");
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string state;
    pid_t server = 0;
    fields >> state >> server;
    ASSERT_GT(server, 1) << stat;
    ASSERT_NE(server, background.runner);
    ASSERT_EQ(::kill(server, SIGKILL), 0);
    int status = 0;
    pid_t ended = 0;
    for (int i = 0; i < 2000 && ended == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ended = ::waitpid(background.runner, &status, WNOHANG);
    }
    if (ended == 0) {
        ::kill(background.runner, SIGKILL);
        ::waitpid(background.runner, &status, 0);
        FAIL() << "the run did not end once its fork server was gone";
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 101) << status;
    const std::string out = file_text(background.out_path);
    EXPECT_EQ(e2e::section_of(out, "makes_home_and_waits").find("note: signal 9 (SIGKILL)"), 0u)
        << out;
    EXPECT_EQ(e2e::section_of(out, "passes").find("note: exit status 127"), 0u) << out;
    EXPECT_NE(out.find("test result: FAILED. 0 passed; 2 failed;"), std::string::npos) << out;
    EXPECT_EQ(file_text(background.err_path),
              "warning: the fork server ended before the run did: the cases it had started fail, "
              "and no other case can start\n");
    EXPECT_EQ(e2e::leftover_homes(background.temp), std::vector<std::string>{});
}

// The setting on, the option given: cases stay in the runner's process, so
// a case that aborts takes the run down as it does without the setting.
TEST(IsolationEndings, ForceRunInProcessKeepsCasesInTheRunnersProcess) {
    e2e::env_list env = isolated();
    env.emplace_back("VESK_TEST_DEVBUILD", "1");
    const auto forced = run("sampler",
                            {"-Z", "unstable-options", "--force-run-in-process", "--test-threads",
                             "1", "--exact", "aborts", "passes"},
                            env);
    // Ended by the abort, not with a run's status.
    EXPECT_NE(forced.code, 0u) << forced.out;
    EXPECT_NE(forced.code, 101u) << forced.out;
    const auto isolated_run =
        run("sampler", {"--test-threads", "1", "--exact", "aborts", "passes"}, env);
    EXPECT_EQ(isolated_run.code, 101u) << isolated_run.err;
    EXPECT_NE(isolated_run.out.find("test result: FAILED. 1 passed; 1 failed;"), std::string::npos)
        << isolated_run.out;
}

TEST(DeathChecks, HoldAndFailAsTheirStatementEnds) {
    const auto result = run("isolation_sample", {"--test-threads", "1", "death_"});
    EXPECT_EQ(result.code, 101u) << result.err;
    // The case went on after the checks that held, to its own failure.
    const std::string held = e2e::section_of(result.out, "death_holds_then_goes_on");
    EXPECT_EQ(held.find("went on after the death checks\n"), 0u) << result.out;
    EXPECT_NE(held.find("reached the end"), std::string::npos) << result.out;
    const std::string returned =
        e2e::section_of(result.out, "death_fails_when_the_statement_returns");
    EXPECT_NE(returned.find(
                  "check failed: VESK_CHECK_DEATH(std::fputs(\"all is well\\n\", stderr), \"\")\n"
                  "the statement ended normally\n"
                  "standard error of the child:\n"
                  "all is well\n"),
              std::string::npos)
        << result.out;
    const std::string wrong_text = e2e::section_of(result.out, "death_fails_without_the_text");
    EXPECT_NE(wrong_text.find("the statement ended its process (signal 6 (SIGABRT)), but its "
                              "standard error does not contain the expected text\n"
                              "standard error of the child:\n"
                              "other words\n"),
              std::string::npos)
        << result.out;
    // The same in a case process of its own, and in a worker.
    for (const char* mode : {"1", "worker"}) {
        const auto contained = run("isolation_sample", {"--test-threads", "1", "death_"},
                                   {{"VESK_TEST_ISOLATE", mode}});
        EXPECT_EQ(e2e::normalise_durations(contained.out), e2e::normalise_durations(result.out))
            << mode;
    }
}

}  // namespace
