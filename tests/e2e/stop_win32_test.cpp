// Stopping a run from outside on Windows: a runner ended with
// TerminateProcess takes every child and what they started with it (one
// kill-on-close job object); Ctrl-Break stops a run like a signal on POSIX.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <functional>
#include <thread>

#include "e2e/fake_processes.hpp"
#include "e2e/harness.hpp"
#include "platform/files/fs.hpp"
#include "platform/system/env.hpp"
#include "platform/system/handle_win32.hpp"
#include "platform/system/wide_win32.hpp"

namespace {

using namespace std::chrono_literals;

// The file's bytes; empty when it cannot be read.
std::string file_text(const std::string& path) {
    // A file that cannot be read and an empty one give the same result, so a caller can poll with
    // !file_text(path).empty() until another process has written something.
    auto bytes = vesk_test::platform::read_file(path);
    return bytes ? bytes.value() : std::string();
}
using vesk_test::platform::win32::unique_handle;

// A runner (new_alarm_intake unless named) started in the background in a
// process group of its own, with its output in files and the environment
// changes added to ours.
struct background_run {
    // Held until the test ends: while this handle is open Windows keeps the process object, so the
    // exit code can still be read after the runner has ended and its pid is not given to another
    // process.
    unique_handle process;
    // Stays 0 when CreateProcessW fails, which is why the tests assert on it before they wait for
    // anything. It is also the id of the runner's process group, the target for Ctrl-Break.
    DWORD pid = 0;
    std::string out_path;
    std::string err_path;
};

// The child is given no environment block of its own, so it copies ours as it is created. The
// changes are therefore made in this process first, and removed again once the child has its copy.
background_run start(const std::vector<std::string>& args, const e2e::env_list& env,
                     const std::string& dir, const std::string& program = "new_alarm_intake") {
    background_run run;
    run.out_path = vesk_test::platform::join_path(dir, "out.txt");
    run.err_path = vesk_test::platform::join_path(dir, "err.txt");
    for (const auto& [name, value] : env) {
        ::SetEnvironmentVariableW(vesk_test::platform::win32::widen(name).c_str(),
                                  vesk_test::platform::win32::widen(value).c_str());
    }
    // TRUE makes the two file handles inheritable. Together with the TRUE passed to
    // CreateProcessW, this is what lets the child write through them.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    // Sharing for reading lets a test look at the output while the runner still has the file open,
    // as the isolation test does when it waits for a result line. Our own handles close on return;
    // the child keeps its inherited ones.
    const unique_handle out(::CreateFileW(vesk_test::platform::win32::widen(run.out_path).c_str(),
                                          GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                          &inherit, CREATE_ALWAYS, 0, nullptr));
    const unique_handle err(::CreateFileW(vesk_test::platform::win32::widen(run.err_path).c_str(),
                                          GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                          &inherit, CREATE_ALWAYS, 0, nullptr));
    // The program's path is the one part put in quotes. Arguments are joined with plain spaces, so
    // each must be free of spaces and quotes: "a b" would reach the runner as two arguments.
    std::wstring line = L"\"" + vesk_test::platform::win32::widen(e2e::bin_path(program)) + L"\"";
    for (const std::string& arg : args) {
        line += L" " + vesk_test::platform::win32::widen(arg);
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = out.get();
    startup.hStdError = err.get();
    PROCESS_INFORMATION info{};
    // CreateProcessW may write to the command line, so it gets the string's own buffer and not a
    // constant. The new group keeps a later Ctrl-Break away from this test process; Windows also
    // turns Ctrl-C off in such a group, so Ctrl-Break is the event that can be sent.
    if (::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NEW_PROCESS_GROUP,
                         nullptr, nullptr, &startup, &info)) {
        ::CloseHandle(info.hThread);
        run.process.reset(info.hProcess);
        run.pid = info.dwProcessId;
    }
    // A null value deletes the variable, so the next runner started does not inherit settings
    // meant for this one.
    for (const auto& entry : env) {
        ::SetEnvironmentVariableW(vesk_test::platform::win32::widen(entry.first).c_str(), nullptr);
    }
    return run;
}

// Asks before it looks at the clock, so a condition that already holds returns at once and even a
// zero limit gets one try. The steady clock keeps the limit right when the system time is changed.
bool eventually(const std::function<bool()>& ready, std::chrono::milliseconds limit = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!ready()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// The fakes sleep for 60 s, longer than the 30 s a test waits for the runner to end. A runner that
// merely waited for its children would miss that limit, so a pass means they were really ended.
e2e::env_list hanging_env(const std::string& base, const std::string& pids) {
    return {{"TMP", base},
            {"TEMP", base},
            {"VESK_BIN_EXE_vesk", e2e::bin_path("fake_vesk")},
            {"FAKE_VESK_PID_DIR", pids},
            {"FAKE_VESK_GRANDCHILD_MS", "60000"},
            {"FAKE_VESK_SLEEP_MS", "60000"}};
}

TEST(StopFromOutsideWin32, TerminatingTheRunnerEndsEveryChildAndWhatItStarted) {
    const e2e::scratch_dir base;
    const e2e::scratch_dir pids;
    const e2e::scratch_dir output;
    const background_run run =
        start({"--test-threads", "2"}, hanging_env(base.path(), pids.path()), output.path());
    ASSERT_NE(run.pid, 0u);
    // Two cases run at once, each with a fake and the process that fake starts: 2 x 2 = 4 pids.
    // Stopping the runner earlier could miss a process that had not started yet, and the test
    // would prove less.
    ASSERT_TRUE(eventually([&] { return e2e::recorded_pids(pids.path()).size() == 4; }));
    ::TerminateProcess(run.process.get(), 1);
    ::WaitForSingleObject(run.process.get(), 30000);
    EXPECT_EQ(e2e::fakes_left_running(pids.path(), 10s), std::vector<std::uint64_t>{});
}

// The report is complete: the stopped cases fail as stopped, the summary,
// the case that never started, and the CI document.
TEST(StopFromOutsideWin32, CtrlBreakStopsTheRunAndLeavesNothing) {
    // The run gets this directory as its TMP and TEMP, apart from the pids and the output, so that
    // leftover_homes looks at nothing but what the run itself made.
    const e2e::scratch_dir base;
    const e2e::scratch_dir pids;
    const e2e::scratch_dir output;
    const std::string xml = vesk_test::platform::join_path(output.path(), "ci.xml");
    e2e::env_list env = hanging_env(base.path(), pids.path());
    env.emplace_back("XML_OUTPUT_FILE", xml);
    const background_run run = start({"--test-threads", "2"}, env, output.path());
    ASSERT_NE(run.pid, 0u);
    ASSERT_TRUE(eventually([&] { return e2e::recorded_pids(pids.path()).size() == 4; }));
    // Without a shared console the event cannot be sent. The runner is then ended by force, so
    // that it does not outlive the skipped test.
    if (!::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, run.pid)) {
        ::TerminateProcess(run.process.get(), 1);
        GTEST_SKIP() << "no console to send Ctrl-Break through (error " << ::GetLastError() << ")";
    }
    ASSERT_EQ(::WaitForSingleObject(run.process.get(), 30000), WAIT_OBJECT_0);
    DWORD code = 0;
    ::GetExitCodeProcess(run.process.get(), &code);
    // The status Windows gives a process ended by Ctrl-C or Ctrl-Break, so whoever started the
    // runner can tell an interrupted run from one with failed tests.
    EXPECT_EQ(code, static_cast<DWORD>(STATUS_CONTROL_C_EXIT));
    EXPECT_EQ(file_text(run.err_path),
              "test run interrupted by Ctrl-Break: 2 running tests stopped\n"
              "    message_file_body_accepted\n    positional_mangled_body_rejected\n");
    const std::string out = file_text(run.out_path);
    // rfind with position 0 can match at the start only, so this asks whether the section begins
    // with the note.
    EXPECT_EQ(
        e2e::section_of(out, "message_file_body_accepted").rfind("note: stopped by Ctrl-Break", 0),
        0u)
        << out;
    EXPECT_NE(out.find("\ntest result: FAILED. 0 passed; 2 failed;"), std::string::npos) << out;
    // The two stopped cases held both threads, so the third never started. It is named here and is
    // not among the 2 failed of the result line.
    EXPECT_NE(out.find("\n1 test did not run: stdin_body_accepted (the run was stopped by "
                       "Ctrl-Break)\n"),
              std::string::npos)
        << out;
    const std::string document = file_text(xml);
    EXPECT_NE(document.find("<error message=\"stopped by Ctrl-Break\" type=\"interrupted\">"),
              std::string::npos)
        << document;
    EXPECT_NE(document.find("<skipped message=\"not run: the run was stopped by Ctrl-Break\"/>"),
              std::string::npos)
        << document;
    EXPECT_EQ(e2e::fakes_left_running(pids.path(), 10s), std::vector<std::uint64_t>{});
    EXPECT_EQ(e2e::leftover_homes(base.path()), std::vector<std::string>{});
}

// Each case process that Ctrl-Break ends goes with its tree, and the homes
// it made are removed.
TEST(StopFromOutsideWin32, CtrlBreakEndsEveryCaseProcessAndLeavesNoHome) {
    const e2e::scratch_dir base;
    const e2e::scratch_dir output;
    const std::string home_file = vesk_test::platform::join_path(output.path(), "home");
    // Exactly two cases on two threads: one finishes at once, the other stays until it is stopped.
    const background_run run =
        start({"--test-threads", "2", "--exact", "makes_home_and_waits", "passes"},
              {{"TMP", base.path()},
               {"TEMP", base.path()},
               {"VESK_TEST_ISOLATE", "1"},
               {"ISOLATION_HOME_FILE", home_file}},
              output.path(), "isolation_sample");
    ASSERT_NE(run.pid, 0u);
    // Stopped once the home is made and the other case is reported.
    ASSERT_TRUE(eventually([&] {
        return !file_text(home_file).empty() &&
               file_text(run.out_path).find("test passes ... ok\n") != std::string::npos;
    }));
    const std::string written = file_text(home_file);
    // The file holds the home's path on its first line and the pid of the case's process on the
    // next: "C:\h\n4242\n" gives 4242, as stoull stops at the first character that is no digit.
    const std::uint64_t case_pid = std::stoull(written.substr(written.find('\n') + 1));
    // Shows that the pid was read correctly and is alive; without it, the later check that the
    // process has gone could pass on a wrong number.
    EXPECT_TRUE(e2e::process_running(case_pid));
    if (!::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, run.pid)) {
        ::TerminateProcess(run.process.get(), 1);
        GTEST_SKIP() << "no console to send Ctrl-Break through (error " << ::GetLastError() << ")";
    }
    ASSERT_EQ(::WaitForSingleObject(run.process.get(), 30000), WAIT_OBJECT_0);
    DWORD code = 0;
    ::GetExitCodeProcess(run.process.get(), &code);
    EXPECT_EQ(code, static_cast<DWORD>(STATUS_CONTROL_C_EXIT));
    // One test and not two, because the wait above made sure that the other case had already been
    // reported as ok.
    EXPECT_EQ(file_text(run.err_path),
              "test run interrupted by Ctrl-Break: 1 running test stopped\n"
              "    makes_home_and_waits\n");
    // Polled, since the case's process may still be seen for a moment after the runner itself has
    // ended.
    EXPECT_TRUE(eventually([&] { return !e2e::process_running(case_pid); }, 10s));
    EXPECT_EQ(e2e::leftover_homes(base.path()), std::vector<std::string>{})
        << written.substr(0, written.find('\n'));
}

}  // namespace
