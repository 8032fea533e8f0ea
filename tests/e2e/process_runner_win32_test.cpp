// Windows-only behaviour of the process runner: environment names without
// regard to case, 32-bit exit codes, arguments that are not valid Unicode,
// children that inherit their three pipe ends and nothing else, batch-file
// tools that get each argument unchanged and never run one as a command.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>

#include "e2e/harness.hpp"
#include "platform/files/fs.hpp"
#include "platform/process/process.hpp"
#include "platform/system/env.hpp"
#include "platform/system/error.hpp"
#include "platform/system/handle_win32.hpp"
#include "platform/system/wide_win32.hpp"

namespace {

using vesk_test::platform::win32::unique_handle;

// Sets a variable of this process, which children inherit, for one test.
class scoped_env {
  public:
    // Only the pointer to the name is kept, for the destructor, so the name must outlive the
    // object; the tests pass literals.
    scoped_env(const wchar_t* name, const wchar_t* value) : name_(name) {
        ::SetEnvironmentVariableW(name, value);
    }
    // A copy would remove the variable at its own end, while the first object was still meant to
    // hold it.
    scoped_env(const scoped_env&) = delete;
    scoped_env& operator=(const scoped_env&) = delete;
    ~scoped_env() { ::SetEnvironmentVariableW(name_, nullptr); }

  private:
    const wchar_t* name_;
};

std::vector<std::string> recorded_environment(const e2e::scratch_dir& dir) {
    const std::string bytes = vesk_test::platform::read_file(dir.file("env_all.txt")).value();
    std::vector<std::string> entries;
    std::size_t start = 0;
    // Each entry ends with a NUL, which can't occur inside one, whereas a newline can. Text after
    // the last NUL is ignored.
    for (std::size_t end; (end = bytes.find('\0', start)) != std::string::npos; start = end + 1) {
        entries.push_back(bytes.substr(start, end - start));
    }
    return entries;
}

std::string name_of(const std::string& entry) {
    // The search starts at 1 because Windows keeps entries whose names begin with an equals sign:
    // "=C:=C:\\work" gives "=C:" and not an empty name.
    return entry.substr(0, entry.find('=', 1));
}

TEST(ProcessRunnerWin32, AChangeReplacesAnInheritedVariableWhateverItsCase) {
    const scoped_env inherited(L"HOME", L"inherited");
    const scoped_env other(L"VESK_KEPT", L"kept");
    const e2e::scratch_dir record;
    const auto result =
        e2e::run("fake_vesk", {}, {{"FAKE_VESK_RECORD_DIR", record.path()}, {"home", "changed"}});
    ASSERT_EQ(result.code, 0u) << result.err;

    const std::vector<std::string> entries = recorded_environment(record);
    // Collects every spelling of the name, so an inherited HOME left beside the new "home" would
    // show up as a second entry and fail the comparison.
    std::vector<std::string> homes;
    for (const std::string& entry : entries) {
        if (vesk_test::platform::same_env_name(name_of(entry), "HOME")) {
            homes.push_back(entry);
        }
    }
    EXPECT_EQ(homes, std::vector<std::string>{"home=changed"});
    // A variable nobody changed must still arrive: the changes are laid over the inherited
    // environment and don't replace it.
    EXPECT_NE(std::find(entries.begin(), entries.end(), "VESK_KEPT=kept"), entries.end());
}

TEST(ProcessRunnerWin32, ExitCodesKeepAll32Bits) {
    // 256 would become 0 if only the low byte were kept. The other two, 0xC0000005 and 0xFFFFFFFF,
    // don't fit a signed 32-bit number.
    for (const std::uint32_t code : {256u, 3221225477u, 4294967295u}) {
        const auto result = e2e::run("fake_vesk", {}, {{"FAKE_VESK_EXIT", std::to_string(code)}});
        EXPECT_EQ(result.code, code);
    }
}

// Starts fake_vesk with a raw UTF-16 command line and returns its exit code.
DWORD exit_code_for_command_line(std::wstring line) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // CreateProcessW may write to the command line, so it gets the buffer of a string taken by
    // value. With no application name given, the program is read from the start of the line, which
    // is why the caller puts it in quotes.
    if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &startup, &info)) {
        // Differs from both codes the test expects, 0 and 86, so a child that didn't start can't
        // pass for one that answered.
        return 0xFFFFFFFF;
    }
    const unique_handle process(info.hProcess);
    const unique_handle thread(info.hThread);
    ::WaitForSingleObject(process.get(), INFINITE);
    // Read only after the wait: for a process still running, GetExitCodeProcess gives STILL_ACTIVE
    // instead of a final code.
    DWORD code = 0;
    ::GetExitCodeProcess(process.get(), &code);
    return code;
}

TEST(ProcessRunnerWin32, AnArgumentThatIsNotValidUnicodeIsRefused) {
    const std::wstring program =
        L"\"" + vesk_test::platform::win32::widen(e2e::bin_path("fake_vesk")) + L"\"";
    // The control case: valid text outside ASCII is accepted, so the refusals below come from the
    // broken encoding alone.
    EXPECT_EQ(exit_code_for_command_line(program + L" gr\u00fc\u00df"), 0u);
    // 0xD800 is the first half of a surrogate pair and 0xDC00 the second. Each stands here without
    // its partner, one at the end of its argument and one at the start, which UTF-16 does not
    // allow.
    EXPECT_EQ(exit_code_for_command_line(program + L" a" + std::wstring(1, wchar_t(0xD800))), 86u);
    EXPECT_EQ(exit_code_for_command_line(program + L" " + std::wstring(1, wchar_t(0xDC00)) + L"b"),
              86u);
}

// A tool that exits at once while a helper it started holds its output past
// the time limit: the failure says that the tool itself had exited, and how.
TEST(ProcessRunnerWin32, ATimeLimitPastTheToolsExitSaysTheToolHadExited) {
    const e2e::scratch_dir pids;
    vesk_test::platform::command cmd;
    cmd.program = e2e::bin_path("fake_vesk");
    cmd.env("FAKE_VESK_EXIT", "7")
        .env("FAKE_VESK_PID_DIR", pids.path())
        .env("FAKE_VESK_PIPE_HELPER_MS", "30000");
    cmd.time_limit = std::chrono::seconds(2);
    const auto result = vesk_test::platform::run_to_completion(cmd);
    ASSERT_FALSE(result) << "ran with exit code " << result.value().exit_code;
    EXPECT_EQ(result.err().message,
              "still running after the time limit of 2s; ended with the processes it started\n"
              "the program itself had exited, with code 7; what it started still held its output "
              "open");
}

// Bytes that are not UTF-8 in any text of a command are refused before the
// child starts, with an error that names which text, as a NUL is; they would
// otherwise arrive changed (as U+FFFD).
struct bad_text_case {
    const char* title;
    void (*spoil)(vesk_test::platform::command&);
    const char* named;
};

class NotUtf8 : public testing::TestWithParam<bad_text_case> {};

TEST_P(NotUtf8, IsRefusedNamingWhichText) {
    vesk_test::platform::command cmd;
    cmd.program = e2e::bin_path("fake_vesk");
    GetParam().spoil(cmd);
    const auto result = vesk_test::platform::run_to_completion(cmd);
    ASSERT_FALSE(result) << "ran with exit code " << result.value().exit_code;
    EXPECT_EQ(result.err().kind, vesk_test::platform::error_kind::invalid_input);
    EXPECT_NE(result.err().message.find(GetParam().named), std::string::npos)
        << result.err().message;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, NotUtf8,
    testing::Values(bad_text_case{"argument",
                                  [](auto& cmd) {
                                      cmd.args = {"ok", "caf\xe9"};
                                  },
                                  "argument 2"},
                    bad_text_case{"program", [](auto& cmd) { cmd.program += "\xe9"; },
                                  "program path"},
                    bad_text_case{"env_name", [](auto& cmd) { cmd.env("CAF\xc9", "1"); },
                                  "name of environment variable"},
                    bad_text_case{"env_value", [](auto& cmd) { cmd.env("HOME", "C:\\caf\xe9"); },
                                  "value of environment variable HOME"},
                    bad_text_case{"working_dir", [](auto& cmd) { cmd.working_dir = "C:\\caf\xe9"; },
                                  "working directory"}),
    [](const testing::TestParamInfo<bad_text_case>& row) { return std::string(row.param.title); });

// An event this process holds in an inheritable handle, for one test.
unique_handle inheritable_event() {
    SECURITY_ATTRIBUTES inherit{};
    inherit.nLength = sizeof inherit;
    // Without this flag no child could inherit the handle, and the tests that use the event would
    // pass whatever the runner did.
    inherit.bInheritHandle = TRUE;
    // The event is never signalled or waited on; it only has to exist as an open handle while a
    // child starts.
    return unique_handle(::CreateEventW(&inherit, TRUE, FALSE, nullptr));
}

TEST(ProcessRunnerWin32, AChildInheritsOnlyItsThreePipeEnds) {
    // Held in a local until the test ends, so that the handle is open when the child is created.
    const unique_handle event = inheritable_event();
    ASSERT_TRUE(event.valid());
    const e2e::scratch_dir record;
    const std::string file = record.file("handles.txt");
    const auto result = e2e::run("handle_probe", {}, {{"HANDLE_PROBE_RECORD", file}});
    ASSERT_EQ(result.code, 0u) << result.err;
    // The record is expected to be there but empty: the probe ran and had no extra handle to note.
    EXPECT_EQ(vesk_test::platform::read_file(file).value(), "");
}

TEST(ProcessRunnerWin32, ToolsOfTheIntakeCasesInheritNoneOfTheRunnersHandles) {
    // The runner's own standard handles are inheritable pipes here, as a
    // harness that captures its output gives them; its tool must not get them.
    const unique_handle event = inheritable_event();
    const e2e::scratch_dir record;
    const std::string file = record.file("handles.txt");
    // The intake program starts whatever VESK_BIN_EXE_vesk names, here the probe in place of the
    // tool. The outcome of the case itself is not checked, as only the probe's record matters.
    const auto result = e2e::run(
        "new_alarm_intake", {"--exact", "stdin_body_accepted"},
        {{"VESK_BIN_EXE_vesk", e2e::bin_path("handle_probe")}, {"HANDLE_PROBE_RECORD", file}});
    const auto recorded = vesk_test::platform::read_file(file);
    // A missing file would mean that the probe never ran, which must not be taken for a run
    // without stray handles.
    ASSERT_TRUE(recorded.ok()) << result.out << result.err;
    EXPECT_EQ(recorded.value(), "");
}

// Wine's cmd.exe expands %NAME% once more in the text that a batch file's %*
// brings in, which Windows's cmd.exe does not; under Wine no % can reach the
// batch file's program unchanged, so those rows are left out there.
bool under_wine() {
    // Wine's ntdll exports wine_get_version and that of Windows does not. The module is loaded in
    // every Windows process, so asking for its handle is enough.
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// A batch-file tool in a directory whose name cmd.exe would act on, handing
// its arguments to fake_vesk, which records them. The path returned names
// the file as `name` does: Windows drops trailing dots and blanks from it.
std::string batch_tool(const e2e::scratch_dir& scratch, const std::string& name = "vesk.cmd") {
    // The blank, the ampersand, the percent signs and the parentheses all mean something to
    // cmd.exe, so the path of the tool is put to the test along with its arguments.
    const std::string dir = scratch.file("tools & co %PATH% (x)");
    const auto made = vesk_test::platform::make_single_dir(dir);
    // An existing directory is accepted, so more than one tool can be placed in the same scratch
    // directory.
    EXPECT_TRUE(made.ok() || made.err().kind == vesk_test::platform::error_kind::already_exists);
    const std::string script = vesk_test::platform::join_path(dir, name);
    // The leading @ keeps cmd.exe from echoing the line into the output, and %* hands on the
    // arguments as the batch file received them.
    EXPECT_TRUE(
        vesk_test::platform::write_file(script, "@\"" + e2e::bin_path("fake_vesk") + "\" %*\r\n")
            .ok());
    return script;
}

vesk_test::platform::result<vesk_test::platform::run_result> run_batch(
    const std::string& script, const std::vector<std::string>& args,
    const e2e::scratch_dir& record) {
    vesk_test::platform::command cmd;
    cmd.program = script;
    cmd.args = args;
    cmd.env_changes = {{"FAKE_VESK_RECORD_DIR", record.path()}};
    // The result is returned unopened, because one caller expects a run and another a refusal.
    return vesk_test::platform::run_to_completion(cmd);
}

std::vector<std::string> recorded_arguments(const e2e::scratch_dir& record) {
    const auto bytes = vesk_test::platform::read_file(record.file("args.txt"));
    std::vector<std::string> args;
    // No record means no arguments. The refusal test relies on this: its calls pass two arguments,
    // so an empty list there shows that the tool did not run.
    if (!bytes) {
        return args;
    }
    std::size_t start = 0;
    // An empty argument leaves two NULs in a row and is kept: "a", NUL, NUL, "b", NUL gives "a",
    // "" and "b".
    for (std::size_t end; (end = bytes.value().find('\0', start)) != std::string::npos;
         start = end + 1) {
        args.push_back(bytes.value().substr(start, end - start));
    }
    return args;
}

TEST(ProcessRunnerWin32, ABatchToolGetsEveryHostileArgumentUnchangedAndRunsNone) {
    const e2e::scratch_dir scratch;
    const std::string script = batch_tool(scratch);
    const std::string marker = scratch.file("injected.txt");
    // Covers command separators, pipes, redirections, the caret, variable expansion, the
    // characters at which cmd.exe splits arguments, and backslashes at the end, which could escape
    // a closing quote. Empty and blank arguments must not vanish, and the last one is UTF-8
    // outside ASCII.
    const std::vector<std::string> args = {
        "new-alarm",
        "a&b",
        "& echo injected > \"" + marker + "\"",
        "| echo injected > " + marker,
        "a|b",
        "<in",
        "out>",
        "2>&1",
        "^",
        "a^^b",
        "%PATH%",
        "%",
        "100%",
        "!PATH!",
        "(x)",
        "a,b;c=d",
        R"(trailing\)",
        R"(two\\)",
        "",
        " ",
        "a  b",
        scratch.file("T&M P") + "\\.tmpAbc123\\message",
        "gr\xC3\xBC\xC3\x9F \xE2\x82\xAC",
    };
    // The marker argument holds a double quote: it is refused on its own below.
    std::vector<std::string> passable;
    for (const std::string& arg : args) {
        if (arg.find('"') == std::string::npos &&
            (!under_wine() || arg.find('%') == std::string::npos)) {
            passable.push_back(arg);
        }
    }
    const e2e::scratch_dir record;
    const auto result = run_batch(script, passable, record);
    ASSERT_TRUE(result.ok()) << vesk_test::platform::debug_rendering(result.err());
    EXPECT_EQ(result.value().exit_code, 0u) << result.value().out << result.value().err;
    // Comparing whole lists checks number, order and bytes at once, so an argument that was split,
    // merged or dropped is noticed too.
    EXPECT_EQ(recorded_arguments(record), passable);
    EXPECT_FALSE(vesk_test::platform::read_file(marker).ok()) << "an argument ran as a command";
}

TEST(ProcessRunnerWin32, ABatchToolArgumentThatCannotPassSafelyFailsTheRunClearly) {
    const e2e::scratch_dir scratch;
    const std::string script = batch_tool(scratch);
    const std::string marker = scratch.file("injected.txt");
    // A double quote could close the quoting around an argument, and a line break could end the
    // command line. The first value would create the marker file if its tail were run.
    for (const std::string& arg :
         {"\" & echo injected > \"" + marker, std::string("say \"hi\""), std::string("a\nb")}) {
        // A new directory for each argument, so a record left by one round can't be mistaken for
        // the next.
        const e2e::scratch_dir record;
        const auto result = run_batch(script, {"new-alarm", arg}, record);
        ASSERT_FALSE(result.ok()) << arg;
        EXPECT_EQ(result.err().kind, vesk_test::platform::error_kind::invalid_input);
        // The kind alone would not tell a user why the run failed; the message has to mention the
        // batch file.
        EXPECT_NE(vesk_test::platform::debug_rendering(result.err()).find("batch file"),
                  std::string::npos)
            << vesk_test::platform::debug_rendering(result.err());
        EXPECT_EQ(recorded_arguments(record), std::vector<std::string>{}) << "the tool ran";
    }
    EXPECT_FALSE(vesk_test::platform::read_file(marker).ok()) << "an argument ran as a command";
}

TEST(ProcessRunnerWin32, IntakeCasesPassWithABatchToolAndATempDirThatCmdWouldActOn) {
    const e2e::scratch_dir scratch;
    const std::string script = batch_tool(scratch);
    // The percent signs are left out under Wine for the same reason as in the argument test.
    const std::string base = scratch.file(under_wine() ? "T&M P ^x (1)" : "T&M P %PATH% ^x (1)");
    ASSERT_TRUE(vesk_test::platform::make_single_dir(base).ok());
    const e2e::scratch_dir record;
    const auto result = e2e::run("new_alarm_intake", {"--exact", "message_file_body_accepted"},
                                 {{"VESK_BIN_EXE_vesk", script},
                                  {"TMP", base},
                                  {"TEMP", base},
                                  {"FAKE_VESK_RECORD_DIR", record.path()},
                                  {"FAKE_VESK_STDERR", "NEW-ALARM-SCHEDULED"}});
    EXPECT_EQ(result.code, 0u) << result.out << result.err;
    const auto message = vesk_test::platform::read_file(record.file("msg_file.bin"));
    ASSERT_TRUE(message.ok()) << result.out << result.err;
    // The message file lies below the awkward temporary directory, so its exact content shows that
    // the path came through cmd.exe unchanged.
    EXPECT_EQ(message.value(), "reminder from file\n");
    // The case must also clear up after itself in that directory.
    EXPECT_EQ(e2e::leftover_homes(base), std::vector<std::string>{});
}

// A batch file "marker.cmd" in `dir` that leaves "injected.txt" there when
// anything runs it; the path of that file.
std::string plant_marker(const std::string& dir) {
    const std::string marker = vesk_test::platform::join_path(dir, "injected.txt");
    EXPECT_TRUE(vesk_test::platform::write_file(vesk_test::platform::join_path(dir, "marker.cmd"),
                                                "@echo ran>\"" + marker + "\"\r\n")
                    .ok());
    return marker;
}

// Adds nothing to the base class; it exists to run one test body once for each file name.
class BatchToolNamedLoosely : public testing::TestWithParam<std::string> {};

TEST_P(BatchToolNamedLoosely, IsRunAsTheBatchFileItNames) {
    const e2e::scratch_dir scratch;
    const std::string script = batch_tool(scratch, GetParam());
    const std::string marker = plant_marker(scratch.path());
    // Passed without quotes, x&marker would end the command at the ampersand and run marker.cmd.
    const std::vector<std::string> args = {"new-alarm", "x&marker", "a|b", "(x)", "a b"};
    const e2e::scratch_dir record;
    vesk_test::platform::command cmd;
    cmd.program = script;
    cmd.args = args;
    cmd.env_changes = {{"FAKE_VESK_RECORD_DIR", record.path()}};
    // cmd.exe looks for a command in the current directory first, so marker.cmd would be found
    // there if an argument were run. Without this, a missing marker file would prove little.
    cmd.working_dir = scratch.path();
    const auto result = vesk_test::platform::run_to_completion(cmd);
    ASSERT_TRUE(result.ok()) << vesk_test::platform::debug_rendering(result.err());
    EXPECT_EQ(result.value().exit_code, 0u) << result.value().out << result.value().err;
    EXPECT_EQ(recorded_arguments(record), args);
    EXPECT_FALSE(vesk_test::platform::read_file(marker).ok()) << "an argument ran as a command";

    // And what cannot reach a batch file safely is refused for it, as for any other.
    cmd.args = {"new-alarm", "say \"hi\" & marker"};
    const auto refused = vesk_test::platform::run_to_completion(cmd);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.err().kind, vesk_test::platform::error_kind::invalid_input);
    EXPECT_FALSE(vesk_test::platform::read_file(marker).ok()) << "an argument ran as a command";
}

// Once trailing dots and blanks are dropped, each value names a .cmd or .bat file; "tool.bat. ."
// becomes "tool.bat". The mixed case checks that the extension is recognised in any spelling.
INSTANTIATE_TEST_SUITE_P(Names, BatchToolNamedLoosely,
                         testing::Values("tool.cmd.", "tool.CMD ", "tool.bat. .", "tool.Bat.."),
                         [](const auto& param_info) {
                             // GoogleTest allows no dots or blanks in test names, so the index is
                             // used instead of the value.
                             return "name_" + std::to_string(param_info.index);
                         });

TEST(ProcessRunnerWin32, IntakeCasesPassWithABatchToolNamedWithATrailingDot) {
    const e2e::scratch_dir scratch;
    const std::string script = batch_tool(scratch, "tool.cmd.");
    // No blank in the name: under a command line meant for a program, the
    // home's path would reach cmd.exe without quotes and run the marker.
    const std::string base = scratch.file("T&marker&x");
    ASSERT_TRUE(vesk_test::platform::make_single_dir(base).ok());
    const std::string marker = plant_marker(scratch.path());
    // No working directory can be set for the tool that the intake program starts, so marker.cmd
    // is made reachable through PATH instead, with the scratch directory ahead of the inherited
    // entries.
    const std::string path = vesk_test::platform::env_var("PATH").value_or("");
    const e2e::scratch_dir record;
    const auto result = e2e::run("new_alarm_intake", {"--exact", "message_file_body_accepted"},
                                 {{"VESK_BIN_EXE_vesk", script},
                                  {"TMP", base},
                                  {"TEMP", base},
                                  {"PATH", scratch.path() + ";" + path},
                                  {"FAKE_VESK_RECORD_DIR", record.path()},
                                  {"FAKE_VESK_STDERR", "NEW-ALARM-SCHEDULED"}});
    EXPECT_EQ(result.code, 0u) << result.out << result.err;
    const auto message = vesk_test::platform::read_file(record.file("msg_file.bin"));
    ASSERT_TRUE(message.ok()) << result.out << result.err;
    EXPECT_EQ(message.value(), "reminder from file\n");
    EXPECT_FALSE(vesk_test::platform::read_file(marker).ok()) << "the home's path ran as a command";
    EXPECT_EQ(e2e::leftover_homes(base), std::vector<std::string>{});
}

}  // namespace
