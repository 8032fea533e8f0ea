// An accepted alarm: one JSON line appended to $ZEM_HOME/alarms.jsonl and a
// NEW-ALARM-SCHEDULED confirmation on standard error.
#include <string>

#include <vesk_test/programs.hpp>
#include <vesk_test/vesk_test.hpp>

#include "vesk_home.hpp"

namespace {

// Schedules alarm `id` in `home` with the body on standard input; checks that it was accepted.
void schedule(const vesk_test::temp_dir& home, const std::string& id, const std::string& body) {
    vesk_test::command cmd = vesk_in(home).arg("new-alarm").arg(id).arg("+1h").input(body);
    const vesk_test::run_result run = vesk_test::run(cmd);
    if (run.exit_code != 0) {
        vesk_test::fail("vesk refused " + id + ": " + vesk_test::decode_lossy(run.err));
    }
}

// The body of the one alarm a message file with `text` schedules, as stored.
std::string stored_from_message_file(const std::string& text) {
    // A new home for each call keeps the store to the one line this run appends.
    const vesk_test::temp_dir home = vesk_test::check(vesk_test::temp_dir::create());
    const std::string message = vesk_test::join_path(home.path(), "msg.txt");
    vesk_test::check(vesk_test::write_file(message, text));
    vesk_test::command cmd = vesk_in(home).arg("new-alarm").arg("id-1").arg("+1h");
    const vesk_test::run_result run = vesk_test::run(cmd.arg("--message-file").arg(message));
    // A refused run leaves no store, which stored_alarms reads as empty, so the exit status is
    // checked first to show vesk's own error.
    VESK_CHECK(run.exit_code == 0, vesk_test::decode_lossy(run.err));
    return stored_alarms(home);
}

}  // namespace

VESK_TEST(accepted_alarm_is_one_json_line) {
    const vesk_test::temp_dir home = vesk_test::check(vesk_test::temp_dir::create());
    vesk_test::command cmd = vesk_in(home).arg("new-alarm").arg("a-1").arg("+2h");
    const vesk_test::run_result run = vesk_test::run(cmd.input("water the plants\n"));
    VESK_EXPECT(run.exit_code == 0);
    VESK_EXPECT(run.out == "");
    // The count is of the body after its line end is dropped: 17 bytes go in, and "water the
    // plants" is 16.
    VESK_EXPECT(vesk_test::decode_lossy(run.err) ==
                "NEW-ALARM-SCHEDULED id=a-1 when=+2h bytes=16\n");
    VESK_CHECK(stored_alarms(home) == R"({"id":"a-1","when":"+2h","body":"water the plants"})"
                                      "\n");
}

// Each run opens the store to append, so the second line must follow the first with both intact.
VESK_TEST(alarms_accumulate_in_order) {
    const vesk_test::temp_dir home = vesk_test::check(vesk_test::temp_dir::create());
    schedule(home, "first", "one");
    schedule(home, "second", "two");
    VESK_CHECK(stored_alarms(home) == R"({"id":"first","when":"+1h","body":"one"})"
                                      "\n"
                                      R"({"id":"second","when":"+1h","body":"two"})"
                                      "\n");
}

VESK_TEST(body_is_escaped_as_json_text) {
    const std::string stored = stored_from_message_file("say \"hi\" \\ now\tand\x01 then\nmore");
    VESK_CHECK(
        stored ==
        R"({"id":"id-1","when":"+1h","body":"say \"hi\" \\ now\u0009and\u0001 then\u000amore"})"
        "\n");
}

// Trimming takes carriage returns and newlines off the end one at a time, four bytes here, and
// stops at the "e".
VESK_TEST(line_ends_after_the_body_are_dropped) {
    VESK_CHECK(stored_from_message_file("one line\r\n\r\n") ==
               R"({"id":"id-1","when":"+1h","body":"one line"})"
               "\n");
}

VESK_TEST(message_file_wins_over_words) {
    const vesk_test::temp_dir home = vesk_test::check(vesk_test::temp_dir::create());
    const std::string message = vesk_test::join_path(home.path(), "msg.txt");
    vesk_test::check(vesk_test::write_file(message, "from the file"));
    vesk_test::command cmd = vesk_in(home).arg("new-alarm").arg("id-1").arg("+1h");
    // All three body sources are given with different text, so the stored body shows which one was
    // used.
    cmd.arg("--message-file").arg(message).arg("from").arg("words");
    const vesk_test::run_result run = vesk_test::run(cmd.input("from stdin"));
    VESK_CHECK(run.exit_code == 0, vesk_test::decode_lossy(run.err));
    VESK_CHECK(stored_alarms(home) == R"({"id":"id-1","when":"+1h","body":"from the file"})"
                                      "\n");
}

VESK_TEST(words_after_double_dash_are_the_body) {
    const vesk_test::temp_dir home = vesk_test::check(vesk_test::temp_dir::create());
    // ID and WHEN are already read, so -x would count as a word even without the double dash; the
    // dash pair itself must stay out of the body.
    vesk_test::command cmd = vesk_in(home).arg("new-alarm").arg("id-1").arg("+1h").arg("--");
    // Words are joined with one space, but the spacing inside a single argument is kept, so the
    // two spaces here must reach the store.
    const vesk_test::run_result run =
        vesk_test::run(cmd.arg("-x").arg("two  words").input("unused"));
    VESK_CHECK(run.exit_code == 0, vesk_test::decode_lossy(run.err));
    VESK_CHECK(stored_alarms(home) == R"({"id":"id-1","when":"+1h","body":"-x two  words"})"
                                      "\n");
}
