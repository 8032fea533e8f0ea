// Stopping a run from outside on POSIX: SIGINT, SIGTERM and SIGHUP end the
// runner by the same signal after it has ended every running vesk and what
// that started and removed every isolated home; earlier results stay, the
// report is complete (a stopped case fails as stopped, the summary, the
// cases that never started). Also: a signal ignored at start stays
// ignored, a second signal ends the run at once, SIGKILL of the runner ends
// its vesk children, and a parent that ignores SIGCHLD changes nothing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include "e2e/fake_processes.hpp"
#include "e2e/harness.hpp"
#include "platform/files/fs.hpp"
#include "platform/system/env.hpp"

namespace {

using namespace std::chrono_literals;

// The file's bytes; empty when it cannot be read.
std::string file_text(const std::string& path) {
    auto bytes = vesk_test::platform::read_file(path);
    return bytes ? bytes.value() : std::string();
}
using clock_type = std::chrono::steady_clock;

// A runner started in the background with its output in files.
struct background_run {
    pid_t pid = -1;
    std::string out_path;
    std::string err_path;

    std::string out() const { return file_text(out_path); }
    std::string err() const { return file_text(err_path); }
};

// Starts a built executable with `env` added, its output in files under
// `dir`, and `ignored` (when not 0) ignored, as a shell does for a
// background job.
background_run start(const std::string& program, const std::vector<std::string>& args,
                     const e2e::env_list& env, const std::string& dir, int ignored = 0) {
    background_run run;
    run.out_path = vesk_test::platform::join_path(dir, "out.txt");
    run.err_path = vesk_test::platform::join_path(dir, "err.txt");
    const std::string path = e2e::bin_path(program);
    std::vector<std::string> texts{path};
    texts.insert(texts.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& text : texts) {
        argv.push_back(text.data());
    }
    argv.push_back(nullptr);
    run.pid = ::fork();
    if (run.pid == 0) {
        for (const auto& [name, value] : env) {
            ::setenv(name.c_str(), value.c_str(), 1);
        }
        if (ignored != 0) {
            ::signal(ignored, SIG_IGN);
        }
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open(run.out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        const int err = ::open(run.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::execv(path.c_str(), argv.data());
        ::_exit(127);
    }
    return run;
}

// Polls `ready` until it holds or `limit` passes.
bool eventually(const std::function<bool()>& ready, std::chrono::milliseconds limit = 10s) {
    const auto deadline = clock_type::now() + limit;
    while (!ready()) {
        if (clock_type::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// The wait status of the process once it has ended, or nullopt after `limit`.
std::optional<int> wait_for_end(pid_t pid, std::chrono::milliseconds limit) {
    std::optional<int> ended;
    eventually(
        [&] {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                ended = status;
            }
            return ended.has_value();
        },
        limit);
    return ended;
}

std::vector<std::uint64_t> still_running(const std::vector<std::uint64_t>& pids) {
    std::vector<std::uint64_t> out;
    for (const std::uint64_t pid : pids) {
        if (e2e::process_running(pid)) {
            out.push_back(pid);
        }
    }
    return out;
}

std::size_t count_of(const std::string& text, const std::string& piece) {
    std::size_t n = 0;
    for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) {
        ++n;
    }
    return n;
}

// A private temporary base for the homes, a directory for the fakes' pids,
// and the environment of an intake run whose vesk hangs (with a sleeping
// grandchild) when given `hang_arg` and is our own vesk otherwise.
struct hanging_setup {
    e2e::scratch_dir base;
    e2e::scratch_dir pids;
    e2e::scratch_dir output;
    e2e::env_list env;

    explicit hanging_setup(const std::string& hang_arg) {
        env = {{"TMPDIR", base.path()},
               {"VESK_BIN_EXE_vesk", e2e::bin_path("fake_vesk")},
               {"FAKE_VESK_ONLY_WITH_ARG", hang_arg},
               {"FAKE_VESK_DELEGATE", e2e::bin_path("vesk")},
               {"FAKE_VESK_PID_DIR", pids.path()},
               {"FAKE_VESK_GRANDCHILD_MS", "30000"},
               {"FAKE_VESK_SLEEP_MS", "30000"}};
    }

    // Every fake process recorded must be gone soon; whatever is left is
    // ended here so that a failing test leaves nothing running.
    void expect_no_fake_left() const {
        EXPECT_EQ(e2e::fakes_left_running(pids.path(), 3s), std::vector<std::uint64_t>{});
    }

    void expect_no_home_left() const {
        EXPECT_EQ(e2e::leftover_homes(base.path()), std::vector<std::string>{});
    }
};

const std::string positional_arg = "--";  // only the positional case passes it
const std::string any_case_arg = "test-id";

struct signal_case {
    int signal;
    const char* name;
    int threads;
};

class StopBySignal : public testing::TestWithParam<signal_case> {};

// One case hangs; with one thread the case before it has passed, with two
// both others have; the signal ends the hanging one and the run.
TEST_P(StopBySignal, EndsByTheSignalKeepingEarlierResultsAndLeavingNothing) {
    const signal_case param = GetParam();
    hanging_setup setup(positional_arg);
    const background_run run =
        start("new_alarm_intake", {"--test-threads", std::to_string(param.threads)}, setup.env,
              setup.output.path());
    const std::size_t passes_before = param.threads == 1 ? 1 : 2;
    ASSERT_TRUE(eventually([&] {
        return e2e::recorded_pids(setup.pids.path()).size() == 2 &&
               count_of(run.out(), " ... ok\n") == passes_before;
    })) << run.out()
        << run.err();

    const auto signalled = clock_type::now();
    ::kill(run.pid, param.signal);
    const std::optional<int> status = wait_for_end(run.pid, 10s);
    ASSERT_TRUE(status.has_value());
    EXPECT_LT(clock_type::now() - signalled, 5s);
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == param.signal) << *status;

    EXPECT_EQ(run.err(), "test run interrupted by " + std::string(param.name) +
                             ": 1 running test stopped\n"
                             "    positional_mangled_body_rejected\n");
    const std::string out = run.out();
    EXPECT_NE(out.find("test message_file_body_accepted ... ok\n"), std::string::npos) << out;
    if (param.threads == 2) {
        EXPECT_NE(out.find("test stdin_body_accepted ... ok\n"), std::string::npos) << out;
    }
    // The stopped case alone fails, as stopped; the summary counts it.
    EXPECT_NE(out.find("test positional_mangled_body_rejected ... FAILED\n"), std::string::npos)
        << out;
    EXPECT_EQ(e2e::section_of(out, "positional_mangled_body_rejected"),
              "note: stopped by " + std::string(param.name) + "\n")
        << out;
    EXPECT_NE(
        out.find("\nfailures:\n    positional_mangled_body_rejected\n\ntest result: FAILED. " +
                 std::to_string(passes_before) + " passed; 1 failed;"),
        std::string::npos)
        << out;
    const std::string not_run = "1 test did not run: stdin_body_accepted (the run was stopped by " +
                                std::string(param.name) + ")\n";
    EXPECT_EQ(out.find(not_run) != std::string::npos, param.threads == 1) << out;
    setup.expect_no_fake_left();
    setup.expect_no_home_left();
}

INSTANTIATE_TEST_SUITE_P(
    Signals, StopBySignal,
    testing::Values(signal_case{SIGINT, "SIGINT", 1}, signal_case{SIGINT, "SIGINT", 2},
                    signal_case{SIGTERM, "SIGTERM", 1}, signal_case{SIGTERM, "SIGTERM", 2},
                    signal_case{SIGHUP, "SIGHUP", 1}, signal_case{SIGHUP, "SIGHUP", 2}),
    [](const auto& param_info) {
        return std::string(param_info.param.name) + "_" + std::to_string(param_info.param.threads) +
               "_threads";
    });

TEST(StopFromOutside, EndsEveryRunningCaseAndCountsThem) {
    hanging_setup setup(any_case_arg);
    const background_run run =
        start("new_alarm_intake", {"--test-threads", "2"}, setup.env, setup.output.path());
    ASSERT_TRUE(eventually([&] { return e2e::recorded_pids(setup.pids.path()).size() == 4; }))
        << run.out() << run.err();
    ::kill(run.pid, SIGTERM);
    const std::optional<int> status = wait_for_end(run.pid, 10s);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM) << *status;
    EXPECT_EQ(run.err(),
              "test run interrupted by SIGTERM: 2 running tests stopped\n"
              "    message_file_body_accepted\n    positional_mangled_body_rejected\n");
    EXPECT_EQ(e2e::normalise_durations(run.out()),
              e2e::normalise_durations("\nrunning 3 tests\n"
                                       "test message_file_body_accepted ... FAILED\n"
                                       "test positional_mangled_body_rejected ... FAILED\n"
                                       "\nfailures:\n\n"
                                       "---- message_file_body_accepted stdout ----\n"
                                       "note: stopped by SIGTERM\n"
                                       "---- positional_mangled_body_rejected stdout ----\n"
                                       "note: stopped by SIGTERM\n"
                                       "\nfailures:\n"
                                       "    message_file_body_accepted\n"
                                       "    positional_mangled_body_rejected\n"
                                       "\ntest result: FAILED. 0 passed; 2 failed; 0 ignored; 0 "
                                       "measured; 0 filtered out; finished in 0.00s\n\n"
                                       "1 test did not run: stdin_body_accepted (the run was "
                                       "stopped by SIGTERM)\n\n"));
    setup.expect_no_fake_left();
    setup.expect_no_home_left();
}

TEST(StopFromOutside, KeepsTheResultLog) {
    hanging_setup setup(positional_arg);
    const std::string log = setup.output.file("results.log");
    const background_run run = start("new_alarm_intake", {"--test-threads", "1", "--logfile", log},
                                     setup.env, setup.output.path());
    ASSERT_TRUE(eventually([&] { return e2e::recorded_pids(setup.pids.path()).size() == 2; }));
    ::kill(run.pid, SIGINT);
    ASSERT_TRUE(wait_for_end(run.pid, 10s).has_value());
    const std::string logged = file_text(log);
    EXPECT_EQ(logged.rfind("ok message_file_body_accepted", 0), 0u) << logged;
    EXPECT_EQ(logged.find("positional"), std::string::npos) << logged;
    setup.expect_no_fake_left();
    setup.expect_no_home_left();
}

TEST(StopFromOutside, ASignalIgnoredAtStartStaysIgnored) {
    hanging_setup setup(any_case_arg);
    const background_run run =
        start("new_alarm_intake", {"--test-threads", "1"}, setup.env, setup.output.path(), SIGHUP);
    ASSERT_TRUE(eventually([&] { return e2e::recorded_pids(setup.pids.path()).size() == 2; }));
    ::kill(run.pid, SIGHUP);
    EXPECT_FALSE(wait_for_end(run.pid, 500ms).has_value()) << "SIGHUP was not ignored";
    ::kill(run.pid, SIGINT);
    const std::optional<int> status = wait_for_end(run.pid, 10s);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGINT) << *status;
    EXPECT_EQ(run.err(),
              "test run interrupted by SIGINT: 1 running test stopped\n"
              "    message_file_body_accepted\n");
    setup.expect_no_fake_left();
    setup.expect_no_home_left();
}

// A case body that does not unwind holds the process for the grace period
// only; a second signal in that period ends it at once by that signal.
TEST(StopFromOutside, ABodyThatDoesNotUnwindHoldsTheProcessOnlyBriefly) {
    const e2e::scratch_dir output;
    const background_run run =
        start("sampler", {"integration_sleeps", "--exact", "--test-threads", "1"},
              {{"SAMPLER_SLEEP_MS", "30000"}}, output.path());
    ASSERT_TRUE(
        eventually([&] { return run.out().find("integration_sleeps") != std::string::npos; }));
    const auto signalled = clock_type::now();
    ::kill(run.pid, SIGINT);
    const std::optional<int> status = wait_for_end(run.pid, 10s);
    ASSERT_TRUE(status.has_value());
    EXPECT_LT(clock_type::now() - signalled, 5s);
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGINT) << *status;
    EXPECT_EQ(run.err(),
              "test run interrupted by SIGINT: 1 running test stopped\n"
              "    integration_sleeps\n");
}

TEST(StopFromOutside, ASecondSignalEndsTheRunAtOnceByThatSignal) {
    const e2e::scratch_dir output;
    const background_run run =
        start("sampler", {"integration_sleeps", "--exact", "--test-threads", "1"},
              {{"SAMPLER_SLEEP_MS", "30000"}}, output.path());
    ASSERT_TRUE(
        eventually([&] { return run.out().find("integration_sleeps") != std::string::npos; }));
    ::kill(run.pid, SIGINT);
    std::this_thread::sleep_for(300ms);
    const auto second = clock_type::now();
    ::kill(run.pid, SIGTERM);
    const std::optional<int> status = wait_for_end(run.pid, 10s);
    ASSERT_TRUE(status.has_value());
    EXPECT_LT(clock_type::now() - second, 1s);
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM) << *status;
    EXPECT_EQ(run.err(), "");
}

// Nothing survives a SIGKILL to clean up: the vesk children end with the
// runner (their parent-death signal); their homes and what they started stay.
TEST(StopFromOutside, KillingTheRunnerEndsItsChildren) {
    hanging_setup setup(any_case_arg);
    const background_run run =
        start("new_alarm_intake", {"--test-threads", "2"}, setup.env, setup.output.path());
    ASSERT_TRUE(eventually([&] { return e2e::recorded_pids(setup.pids.path()).size() == 4; }));
    std::vector<std::uint64_t> children;
    std::vector<std::uint64_t> grandchildren;
    for (const std::uint64_t pid : e2e::recorded_pids(setup.pids.path())) {
        const std::string status = file_text("/proc/" + std::to_string(pid) + "/status");
        const bool ours =
            status.find("\nPPid:\t" + std::to_string(run.pid) + "\n") != std::string::npos;
        (ours ? children : grandchildren).push_back(pid);
    }
    ASSERT_EQ(children.size(), 2u);
    ::kill(run.pid, SIGKILL);
    ASSERT_TRUE(wait_for_end(run.pid, 10s).has_value());
    EXPECT_TRUE(eventually([&] { return still_running(children).empty(); }, 3s))
        << still_running(children).size() << " of 2 vesk children alive";
    // What they started is reached by nothing once the runner is gone.
    (void)e2e::fakes_left_running(setup.pids.path(), 0ms);
}

// With --fail-fast the run ends at the first failure while another case
// still runs: its vesk (and what that started) is ended, its home removed.
TEST(StopFromInside, FailFastEndsTheAbandonedCasesChildrenAndRemovesTheirHomes) {
    hanging_setup setup(positional_arg);
    // Without a delegate every other case fails (no scheduled status), once
    // the hanging vesk and its grandchild are running.
    std::erase_if(setup.env, [](const auto& entry) { return entry.first == "FAKE_VESK_DELEGATE"; });
    setup.env.emplace_back("FAKE_VESK_AWAIT_PIDS", "2");
    setup.env.emplace_back("VESK_TEST_DEVBUILD", "1");
    const e2e::outcome result =
        e2e::run("new_alarm_intake", {"-Zunstable-options", "--fail-fast", "--test-threads", "2"},
                 setup.env);
    EXPECT_EQ(result.code, 101u) << result.out << result.err;
    EXPECT_EQ(e2e::recorded_pids(setup.pids.path()).size(), 2u);
    EXPECT_NE(result.out.find("test message_file_body_accepted ... FAILED"), std::string::npos)
        << result.out;
    EXPECT_EQ(result.out.find("positional_mangled_body_rejected ..."), std::string::npos)
        << result.out;
    setup.expect_no_fake_left();
    setup.expect_no_home_left();
}

// A parent that ignores SIGCHLD would have the kernel reap the runner's
// children before the runner could wait for them.
TEST(ProcessSetup, AParentIgnoringChildSignalsChangesNothing) {
    const e2e::scratch_dir output;
    const e2e::scratch_dir base;
    const background_run run =
        start("new_alarm_intake", {"--test-threads", "2"},
              {{"TMPDIR", base.path()}, {"VESK_BIN_EXE_vesk", e2e::bin_path("vesk")}},
              output.path(), SIGCHLD);
    const std::optional<int> status = wait_for_end(run.pid, 60s);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << run.out() << run.err();
    EXPECT_NE(run.out().find("test result: ok. 3 passed;"), std::string::npos) << run.out();
}

// ---- What a tool leaves outside its process group, and the time limit.

// The environment of an intake run whose every vesk is the fake with
// `behaviour` added, its processes recorded in `pids`, its homes under `base`.
e2e::env_list fake_run(const e2e::scratch_dir& base, const e2e::scratch_dir& pids,
                       e2e::env_list behaviour) {
    behaviour.emplace_back("TMPDIR", base.path());
    behaviour.emplace_back("VESK_BIN_EXE_vesk", e2e::bin_path("fake_vesk"));
    behaviour.emplace_back("FAKE_VESK_PID_DIR", pids.path());
    return behaviour;
}

// A vesk that joins its parent's process group is out of reach of a signal
// to its own group: the limit ends it by its own id, and no wait after the
// limit hangs.
TEST(CaseTimeoutTree, EndsAToolThatLeftItsProcessGroup) {
    const e2e::scratch_dir base;
    const e2e::scratch_dir pids;
    const e2e::scratch_dir output;
    const background_run run = start("new_alarm_intake", {"--exact", "stdin_body_accepted"},
                                     fake_run(base, pids,
                                              {{"VESK_TEST_TIMEOUT", "2"},
                                               {"FAKE_VESK_JOIN_PARENT_GROUP", "1"},
                                               {"FAKE_VESK_SLEEP_MS", "60000"}}),
                                     output.path());
    const std::optional<int> status = wait_for_end(run.pid, 15s);
    if (!status) {
        ::kill(run.pid, SIGKILL);
        (void)wait_for_end(run.pid, 5s);
    }
    ASSERT_TRUE(status.has_value()) << "still running 15 s after a limit of 2 s\n" << run.out();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 101) << *status;
    EXPECT_NE(run.out().find("spawn vesk: TimedOut: still running after the time limit of 2s; "
                             "ended with the processes it started\n"),
              std::string::npos)
        << run.out();
    EXPECT_EQ(e2e::fakes_left_running(pids.path(), 3s), std::vector<std::uint64_t>{});
    EXPECT_EQ(e2e::leftover_homes(base.path()), std::vector<std::string>{});
}

struct helper_case {
    const char* name;
    e2e::env_list behaviour;
};

class CaseTimeoutHelpers : public testing::TestWithParam<helper_case> {};

// At the limit, what vesk started ends with it wherever it went: a helper in
// a session of its own (setsid) and a daemon re-parented to the runner.
TEST_P(CaseTimeoutHelpers, EndTheHelperWhereverItWent) {
    const e2e::scratch_dir base;
    const e2e::scratch_dir pids;
    e2e::env_list behaviour = GetParam().behaviour;
    behaviour.emplace_back("VESK_TEST_TIMEOUT", "2");
    behaviour.emplace_back("FAKE_VESK_SLEEP_MS", "60000");
    const auto result = e2e::run("new_alarm_intake", {"--exact", "stdin_body_accepted"},
                                 fake_run(base, pids, behaviour));
    EXPECT_EQ(result.code, 101u) << result.out << result.err;
    EXPECT_NE(result.out.find("TimedOut: still running after the time limit of 2s"),
              std::string::npos)
        << result.out;
    EXPECT_EQ(e2e::recorded_pids(pids.path()).size(), 2u);
    EXPECT_EQ(e2e::fakes_left_running(pids.path(), 3s), std::vector<std::uint64_t>{});
    EXPECT_EQ(e2e::leftover_homes(base.path()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Helpers, CaseTimeoutHelpers,
                         testing::Values(helper_case{"own_session",
                                                     {{"FAKE_VESK_SESSION_HELPER_MS", "60000"}}},
                                         helper_case{"daemon",
                                                     {{"FAKE_VESK_SESSION_HELPER_MS", "60000"},
                                                      {"FAKE_VESK_SESSION_HELPER_DETACHED", "1"}}}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// A stop ends a helper that vesk started in a session of its own.
TEST(StopFromOutside, EndsAHelperInASessionOfItsOwn) {
    const e2e::scratch_dir base;
    const e2e::scratch_dir pids;
    const e2e::scratch_dir output;
    const background_run run =
        start("new_alarm_intake", {"--exact", "stdin_body_accepted"},
              fake_run(base, pids,
                       {{"FAKE_VESK_SESSION_HELPER_MS", "60000"}, {"FAKE_VESK_SLEEP_MS", "60000"}}),
              output.path());
    ASSERT_TRUE(eventually([&] { return e2e::recorded_pids(pids.path()).size() == 2; }));
    ::kill(run.pid, SIGINT);
    const std::optional<int> status = wait_for_end(run.pid, 10s);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGINT) << *status;
    EXPECT_EQ(run.err(),
              "test run interrupted by SIGINT: 1 running test stopped\n"
              "    stdin_body_accepted\n");
    EXPECT_EQ(e2e::fakes_left_running(pids.path(), 3s), std::vector<std::uint64_t>{});
    EXPECT_EQ(e2e::leftover_homes(base.path()), std::vector<std::string>{});
}

// A vesk that exits at once after starting a daemon: its case passes, and
// the daemon, re-parented to the runner, ends with the run.
TEST(RunEnd, EndsADaemonThatAToolLeftBehind) {
    const e2e::scratch_dir base;
    const e2e::scratch_dir pids;
    const auto result = e2e::run("new_alarm_intake", {"--exact", "stdin_body_accepted"},
                                 fake_run(base, pids,
                                          {{"FAKE_VESK_SESSION_HELPER_MS", "60000"},
                                           {"FAKE_VESK_SESSION_HELPER_DETACHED", "1"},
                                           // Time for the daemon to record itself.
                                           {"FAKE_VESK_SLEEP_MS", "500"},
                                           {"FAKE_VESK_STDERR", "NEW-ALARM-SCHEDULED\\n"}}));
    EXPECT_EQ(result.code, 0u) << result.out << result.err;
    EXPECT_EQ(e2e::recorded_pids(pids.path()).size(), 2u);
    // Not waited for: it must already be gone when the run has ended.
    EXPECT_EQ(e2e::fakes_left_running(pids.path(), 0ms), std::vector<std::uint64_t>{});
    EXPECT_EQ(e2e::leftover_homes(base.path()), std::vector<std::string>{});
}

// What vesk leaves running in its own process group ends when vesk has
// ended, with its case: not only at the end of the run.
TEST(CaseEnd, EndsWhatAToolLeftInItsProcessGroup) {
    hanging_setup setup("--message-file");
    // The first case's vesk leaves a helper in its group and exits; the next
    // case's vesk waits (for pids that never come) while the test looks.
    setup.env = {{"TMPDIR", setup.base.path()},
                 {"VESK_BIN_EXE_vesk", e2e::bin_path("fake_vesk")},
                 {"FAKE_VESK_ONLY_WITH_ARG", "--message-file"},
                 {"FAKE_VESK_PID_DIR", setup.pids.path()},
                 {"FAKE_VESK_AWAIT_PIDS", "100"},
                 {"FAKE_VESK_GROUP_HELPER_MS", "60000"},
                 // Time for the helper to record itself before vesk exits.
                 {"FAKE_VESK_SLEEP_MS", "1000"}};
    const background_run run =
        start("new_alarm_intake", {"--test-threads", "1"}, setup.env, setup.output.path());
    ASSERT_TRUE(eventually([&] {
        return run.out().find("test message_file_body_accepted ... ") != std::string::npos &&
               e2e::recorded_pids(setup.pids.path()).size() == 2;
    })) << run.out()
        << run.err();
    const std::vector<std::uint64_t> left = e2e::fakes_left_running(setup.pids.path(), 2s);
    ::kill(run.pid, SIGTERM);
    ASSERT_TRUE(wait_for_end(run.pid, 10s).has_value());
    EXPECT_EQ(left, std::vector<std::uint64_t>{});
    setup.expect_no_home_left();
}

// A vesk that writes one byte after another without pause: the runner's
// reader finds its pipe never empty, and the limit holds all the same.
TEST(CaseTimeoutTree, HoldsAgainstAToolThatKeepsItsOutputBusy) {
    const e2e::scratch_dir base;
    const e2e::scratch_dir pids;
    const auto started = clock_type::now();
    const auto result = e2e::run(
        "new_alarm_intake", {"--exact", "stdin_body_accepted"},
        fake_run(base, pids, {{"VESK_TEST_TIMEOUT", "2"}, {"FAKE_VESK_TRICKLE_MS", "30000"}}));
    EXPECT_LT(clock_type::now() - started, 15s);
    EXPECT_EQ(result.code, 101u) << result.err;
    EXPECT_NE(result.out.find("TimedOut: still running after the time limit of 2s"),
              std::string::npos);
    EXPECT_EQ(e2e::fakes_left_running(pids.path(), 3s), std::vector<std::uint64_t>{});
    EXPECT_EQ(e2e::leftover_homes(base.path()), std::vector<std::string>{});
}

// A signal that reaches a thread the program started before the runner
// (where it is not blocked) still stops the run in order.
TEST(StopFromOutside, WorksWhicheverThreadOfTheProgramTheSignalReaches) {
    const e2e::scratch_dir output;
    const std::string tid_file = output.file("early_thread");
    const background_run run = start(
        "sampler", {"integration_sleeps", "--exact", "--test-threads", "1"},
        {{"SAMPLER_SLEEP_MS", "30000"}, {"SAMPLER_EARLY_THREAD_FILE", tid_file}}, output.path());
    ASSERT_TRUE(eventually([&] {
        return run.out().find("integration_sleeps") != std::string::npos &&
               !file_text(tid_file).empty();
    }));
    const pid_t early = static_cast<pid_t>(std::stol(file_text(tid_file)));
    ASSERT_EQ(::syscall(SYS_tgkill, run.pid, early, SIGINT), 0);
    const std::optional<int> status = wait_for_end(run.pid, 10s);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGINT) << *status;
    EXPECT_EQ(run.err(),
              "test run interrupted by SIGINT: 1 running test stopped\n"
              "    integration_sleeps\n");
}

// A signal that comes while the final report is being written (here: held
// up by a full pipe) ends the run by that signal once the report is out.
TEST(StopFromOutside, IsHonouredWhileTheFinalReportIsWritten) {
    const e2e::scratch_dir output;
    const std::string err_path = output.file("err.txt");
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const std::string path = e2e::bin_path("sampler");
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("SAMPLER_FLOOD_BYTES", "1000000", 1);
        const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        const int in = ::open("/dev/null", O_RDONLY);
        ::dup2(in, 0);
        ::dup2(report[1], 1);
        ::dup2(err, 2);
        ::close(report[0]);
        ::execl(path.c_str(), path.c_str(), "--exact", "floods_then_fails", nullptr);
        ::_exit(127);
    }
    ::close(report[1]);
    // The failure section of the final report fills the pipe (everything
    // before it is far shorter than this).
    ASSERT_TRUE(eventually([&] {
        int queued = 0;
        return ::ioctl(report[0], FIONREAD, &queued) == 0 && queued >= 48 * 1024;
    }));
    std::this_thread::sleep_for(200ms);
    ::kill(pid, SIGTERM);
    std::this_thread::sleep_for(300ms);
    std::string out;
    char buffer[65536];
    for (ssize_t n = 0; (n = ::read(report[0], buffer, sizeof buffer)) > 0;) {
        out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(report[0]);
    const std::optional<int> status = wait_for_end(pid, 10s);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM) << *status;
    EXPECT_EQ(file_text(err_path), "test run interrupted by SIGTERM: 0 running tests stopped\n");
    EXPECT_NE(out.find("test result: FAILED. 0 passed; 1 failed;"), std::string::npos);
}

}  // namespace
