/*
 * Runs the `vesk` tool as a child process against a throwaway home directory and judges it by exit
 * code and standard error. The case table points at descriptors whose bodies each call one
 * scenario. A scenario creates its own temporary home, has vesk_cmd fill it and build the command,
 * adds arguments, and runs it through spawn_vesk. Problems are reported through `check` or `fail`,
 * with a position in the declaring source. Scenarios share only constants, so they do not depend
 * on each other's order.
 */
#include "suite/new_alarm_intake.hpp"

#include "platform/files/fs.hpp"
#include "platform/files/temp_dir.hpp"
#include "platform/system/env.hpp"
#include "platform/system/text.hpp"
#include "runner/execution/failure.hpp"
#include "runner/execution/tool.hpp"

namespace intake {

namespace {

using vesk_test::runner::check;
using vesk_test::runner::fail;
using vesk_test::runner::source_position;

// Reports name the positions of the declaring source as the cases' own file
// lays them out; they are data here, not this file's line numbers.
constexpr std::string_view declared_in = "tests\\new_alarm_intake";

constexpr source_position at(std::uint32_t line, std::uint32_t column) {
    return {declared_in, line, column};
}

constexpr std::string_view agent_ids_text = R"({"ids":[],"last_used":""})";

// The vesk.exe built by the same build as this executable.
constexpr std::string_view build_tool_path = VESK_BUILD_TOOL_PATH;

// Looked for in standard error by both accepting scenarios, in addition to a zero exit code.
constexpr std::string_view scheduled_marker = "NEW-ALARM-SCHEDULED";

// Fails the case only when the process could not be run. A non-zero exit code goes back to the
// caller, since one scenario expects it. `where` is the caller's position, so the report names the
// scenario's call and not this helper.
vesk_test::platform::run_result spawn_vesk(const vesk_test::platform::command& cmd,
                                           source_position where) {
    vesk_test::platform::result<vesk_test::platform::run_result> run =
        vesk_test::platform::run_to_completion(cmd);
    if (!run) {
        fail("spawn vesk: " + vesk_test::platform::debug_rendering(run.err()), where);
    }
    return std::move(run).value();
}

bool contains(std::string_view text, std::string_view marker) {
    return text.find(marker) != std::string_view::npos;
}

// The reminder text arrives on standard input only; no argument mentions it.
void stdin_scenario() {
    // Declared before the command and kept to the end of the scenario, so the home outlives the
    // child process that uses it.
    const vesk_test::platform::temp_dir home =
        check(vesk_test::platform::temp_dir::create(), at(43, 35));
    vesk_test::platform::run_result run;
    {
        vesk_test::platform::command cmd = vesk_cmd(home.path());
        cmd.arg("new-alarm").arg("test-id").arg("+1h");
        cmd.input("stdin reminder body");
        run = spawn_vesk(cmd, at(48, 10));
    }
    const std::string err = vesk_test::platform::decode_lossy(run.err);
    const std::string out = vesk_test::platform::decode_lossy(run.out);
    // Checked before the marker, so that a failed run is reported with its status and both streams
    // and not merely as a missing marker.
    if (run.exit_code != 0) {
        fail("expected success; status=" + status_rendering(run.exit_code) + " stdout=" + out +
                 " stderr=" + err,
             at(52, 5));
    }
    if (!contains(err, scheduled_marker)) {
        fail("expected scheduled status; stderr=" + err, at(59, 5));
    }
}

void message_file_scenario() {
    const vesk_test::platform::temp_dir home =
        check(vesk_test::platform::temp_dir::create(), at(68, 35));
    const std::string message_path = vesk_test::platform::join_path(home.path(), "msg.txt");
    // The file has to exist before the tool starts, as its path is passed on the command line. It
    // lies in the temporary home, so each run has its own.
    check(vesk_test::platform::write_file(message_path, "reminder from file\n"), at(70, 50));
    vesk_test::platform::run_result run;
    {
        vesk_test::platform::command cmd = vesk_cmd(home.path());
        cmd.arg("new-alarm").arg("test-id").arg("+1h").arg("--message-file").arg(message_path);
        run = spawn_vesk(cmd, at(81, 10));
    }
    const std::string err = vesk_test::platform::decode_lossy(run.err);
    if (run.exit_code != 0) {
        fail("expected success; status=" + status_rendering(run.exit_code) + " stderr=" + err,
             at(84, 5));
    }
    if (!contains(err, scheduled_marker)) {
        fail("expected scheduled status; stderr=" + err, at(90, 5));
    }
}

void positional_scenario() {
    const vesk_test::platform::temp_dir home =
        check(vesk_test::platform::temp_dir::create(), at(99, 35));
    vesk_test::platform::run_result run;
    {
        vesk_test::platform::command cmd = vesk_cmd(home.path());
        // The "--" marks what follows as positional by the usual command-line convention. The next
        // argument is a single one, blanks included, in the form an MSYS shell such as Git Bash
        // gives to "/zub-plan-phase 19" when it rewrites a leading slash into a Windows path.
        cmd.arg("new-alarm").arg("test-id").arg("+1h").arg("--");
        cmd.arg("C:/Program Files/Git/zub-plan-phase 19");
        run = spawn_vesk(cmd, at(109, 10));
    }
    const std::string err = vesk_test::platform::decode_lossy(run.err);
    if (run.exit_code == 0) {
        fail("expected non-zero exit; stderr=" + err, at(112, 5));
    }
    // Either diagnostic will do. Asking for one of them tells a deliberate rejection from a tool
    // that failed for some other reason.
    if (!contains(err, "MSYS-mangled") && !contains(err, "NEW-ALARM-INVALID")) {
        fail("expected rejection diagnostic; stderr=" + err, at(117, 5));
    }
}

// Bodies: each runs its scenario; a body that returns has passed.
void stdin_body_accepted() {
    stdin_scenario();
}
void message_file_body_accepted() {
    message_file_scenario();
}
void positional_mangled_body_rejected() {
    positional_scenario();
}

// Fills the fields the cases have in common. The span covers the name on one line from column 4:
// "stdin_body_accepted" has 19 characters, so it ends at column 23.
vesk_test::runner::case_descriptor intake_case(std::string_view name, std::uint64_t line,
                                               vesk_test::runner::plain_body body) {
    return vesk_test::runner::case_descriptor{
        .name = name,
        .ignore = false,
        .ignore_message = std::nullopt,
        .source_path = declared_in,
        .start_line = line,
        .start_col = 4,
        .end_line = line,
        .end_col = 4 + name.size(),
        .should_fail = {},
        .compile_fail = false,
        .no_run = false,
        .kind = vesk_test::runner::case_kind::integration,
        .body = body,
    };
}

const vesk_test::runner::case_descriptor message_file_case =
    intake_case("message_file_body_accepted", 67, message_file_body_accepted);
const vesk_test::runner::case_descriptor positional_case =
    intake_case("positional_mangled_body_rejected", 98, positional_mangled_body_rejected);
const vesk_test::runner::case_descriptor stdin_case =
    intake_case("stdin_body_accepted", 42, stdin_body_accepted);

}  // namespace

// Holds addresses of the descriptors above, whose static storage keeps them valid for the whole
// run. Adding a case means changing the array size here and in the header, and keeping the name
// order.
const std::array<const vesk_test::runner::case_descriptor*, 3> case_table{
    &message_file_case, &positional_case, &stdin_case};

std::string settings_text(std::string_view tool_path) {
    // Slashes only, so that every ordinary Windows path is valid JSON as it
    // stands; a quote or a control character would still break the file, so
    // those two (and nothing else) are escaped.
    std::string path;
    for (const char c : tool_path) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\') {
            path += '/';
        } else if (c == '"') {
            path += "\\\"";
        } else if (byte < 0x20 || byte == 0x7F) {
            static constexpr char hex[] = "0123456789abcdef";
            path += "\\u00";
            path += hex[byte >> 4];
            path += hex[byte & 0xF];
        } else {
            path += c;
        }
    }
    // The escaped path goes in twice, the second time followed by " live". For C:\b\vesk.exe the
    // values are "C:/b/vesk.exe" and "C:/b/vesk.exe live".
    return R"({"env":{"VESK":")" + path + R"(","LIVE":")" + path + R"( live"},"hooks":{}})";
}

std::string status_rendering(std::uint32_t exit_code) {
    // The code is unsigned, so a Windows status such as 0xC0000005 appears as 3221225477 and not
    // as a negative number.
    return "ExitStatus(ExitStatus(" + std::to_string(exit_code) + "))";
}

// `home` must be a directory that may be written to. Each directory is created before the files
// that go into it, and everything is in place before the command is handed out. The first step
// that fails is reported at its own position.
vesk_test::platform::command vesk_cmd(const std::string& home) {
    const std::string claude = vesk_test::platform::join_path(home, ".claude");
    check(vesk_test::platform::create_dir_all(claude), at(18, 37));
    const std::string settings = settings_text(build_tool_path);
    check(vesk_test::platform::write_file(vesk_test::platform::join_path(claude, "settings.json"),
                                          settings),
          at(24, 60));
    check(vesk_test::platform::write_file(
              vesk_test::platform::join_path(claude, "LIVE_AGENT_IDS.json"), agent_ids_text),
          at(29, 6));
    const std::string zem = vesk_test::platform::join_path(home, "zem");
    check(vesk_test::platform::create_dir_all(zem), at(32, 35));
    vesk_test::platform::command cmd = check(vesk_test::runner::tool_command("vesk"), at(34, 45));
    // Both common home variables point at the temporary directory, so a lookup through either one
    // finds the files written above and not those of the user running the tests.
    cmd.env("HOME", home).env("USERPROFILE", home).env("ZEM_HOME", zem);
    return cmd;
}

}  // namespace intake
