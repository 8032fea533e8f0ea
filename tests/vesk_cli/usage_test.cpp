// `vesk` refuses what it cannot schedule: status 2, one NEW-ALARM-INVALID line
// saying why, and nothing stored.
#include <string>
#include <vector>

#include <vesk_test/programs.hpp>
#include <vesk_test/vesk_test.hpp>

#include "vesk_home.hpp"

namespace {

// One table row: the arguments after the program name, and the exact text that must follow
// "NEW-ALARM-INVALID: " on the first error line.
struct refusal {
    std::vector<std::string> args;
    std::string reason;
};

// Runs `vesk` with `args` and checks the refusal it must print.
void check_refused(const refusal& expected) {
    const vesk_test::temp_dir home = vesk_test::check(vesk_test::temp_dir::create());
    vesk_test::command cmd = vesk_in(home);
    for (const std::string& arg : expected.args) {
        cmd.arg(arg);
    }
    // A usable body is supplied, so the refusal can only come from the arguments.
    const vesk_test::run_result run = vesk_test::run(cmd.input("a body\n"));
    // Expectations, so that one run reports every refusal that went wrong.
    const std::string what = "arguments " + vesk_test::render_value(expected.args);
    VESK_EXPECT(run.exit_code == 2, what);
    VESK_EXPECT(first_error_line(run) == "NEW-ALARM-INVALID: " + expected.reason, what);
    VESK_EXPECT(stored_alarms(home) == "", what);
}

}  // namespace

VESK_TEST(bad_usage_exits_2_with_the_reason) {
    const std::string usage = "usage: vesk new-alarm ID WHEN [--message-file PATH] [--] [BODY...]";
    // Option checks stop once ID and WHEN are read, so --loud has to come before WHEN; after it,
    // it would be taken as a body word. --message-file is last in its row so that no argument is
    // left for its path.
    const refusal cases[] = {
        {{}, "missing subcommand"},
        {{"list-alarms"}, "unknown subcommand list-alarms"},
        {{"new-alarm"}, usage},
        {{"new-alarm", "id-1"}, usage},
        {{"new-alarm", "--loud", "id-1", "+1h"}, "unknown option --loud"},
        {{"new-alarm", "id-1", "+1h", "--message-file"}, "--message-file needs a path"},
    };
    for (const refusal& expected : cases) {
        check_refused(expected);
    }
}

VESK_TEST(empty_body_is_refused) {
    // With no words and no message file the body comes from standard input, and an input of line
    // ends alone is trimmed to nothing: the third loses all four bytes.
    for (const char* input : {"", "\n", "\r\n\r\n"}) {
        const vesk_test::temp_dir home = vesk_test::check(vesk_test::temp_dir::create());
        vesk_test::command cmd = vesk_in(home).arg("new-alarm").arg("id-1").arg("+1h");
        const vesk_test::run_result run = vesk_test::run(cmd.input(input));
        const std::string what = "input " + vesk_test::render_value(input);
        VESK_EXPECT(run.exit_code == 2, what);
        VESK_EXPECT(first_error_line(run) == "NEW-ALARM-INVALID: empty body", what);
        VESK_EXPECT(stored_alarms(home) == "", what);
    }
}

// Written with the public header alone: the README shows this case.
VESK_TEST(missing_message_file_is_refused) {
    const vesk_test::temp_dir home = vesk_test::check(vesk_test::temp_dir::create());
    // Nothing creates this name in the new directory, so reading it must fail.
    const std::string missing = vesk_test::join_path(home.path(), "no-such-message.txt");
    vesk_test::command cmd = vesk_test::check(vesk_test::tool_command("vesk"));
    cmd.env("ZEM_HOME", home.path()).arg("new-alarm").arg("id-1").arg("+1h");
    const vesk_test::run_result run = vesk_test::run(cmd.arg("--message-file").arg(missing));
    const std::string err = vesk_test::decode_lossy(run.err);
    VESK_CHECK(run.exit_code == 2, err);
    // Only the start is compared, as the rest is the platform's own error text. rfind with
    // position 0 matches at the start or not at all.
    VESK_CHECK(err.rfind("NEW-ALARM-INVALID: cannot read message file " + missing + ": ", 0) == 0,
               err);
}

VESK_TEST(store_outside_zem_home_is_refused) {
    const vesk_test::temp_dir home = vesk_test::check(vesk_test::temp_dir::create());
    vesk_test::command cmd = vesk_with_zem_home("");
    // ID, WHEN and body are all valid because ZEM_HOME is looked up after them; an empty body
    // would be refused first, for its own reason.
    const vesk_test::run_result run =
        vesk_test::run(cmd.arg("new-alarm").arg("id-1").arg("+1h").input("a body\n"));
    VESK_CHECK(run.exit_code == 2);
    VESK_CHECK(first_error_line(run) == "NEW-ALARM-INVALID: ZEM_HOME is not set");
}

VESK_TEST(unwritable_store_fails_with_status_1) {
    const vesk_test::temp_dir home = vesk_test::check(vesk_test::temp_dir::create());
    // A file where the store's directory should be.
    const std::string not_a_dir = vesk_test::join_path(home.path(), "plain-file");
    vesk_test::check(vesk_test::write_file(not_a_dir, "x"));
    // The store path becomes alarms.jsonl under plain-file, which cannot be opened because its
    // parent is a regular file.
    vesk_test::command cmd = vesk_with_zem_home(not_a_dir);
    const vesk_test::run_result run =
        vesk_test::run(cmd.arg("new-alarm").arg("id-1").arg("+1h").input("a body\n"));
    // Status 2 is for requests vesk refuses; an accepted one whose write fails gives 1 and a line
    // without the NEW-ALARM-INVALID prefix.
    VESK_CHECK(run.exit_code == 1);
    const std::string line = first_error_line(run);
    VESK_CHECK(line.rfind("vesk: cannot store alarm: ", 0) == 0, line);
}
