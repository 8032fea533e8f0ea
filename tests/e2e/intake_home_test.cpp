// What the intake cases hand to vesk: arguments, input, environment, files.
#include <gtest/gtest.h>

#include <filesystem>
#include "e2e/harness.hpp"
#include "platform/system/env.hpp"

#include "platform/files/fs.hpp"
#include "platform/process/process.hpp"

namespace {

// Each part ends at a NUL, so "a\0b\0" gives {"a", "b"}, two NULs in a row give an empty part, and
// text after the last NUL is dropped. An empty string gives no parts.
std::vector<std::string> split_nul(const std::string& joined) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    // The comma keeps the order: `start` moves past the NUL just found before the next search
    // begins from it.
    for (std::size_t end = joined.find('\0'); end != std::string::npos;
         start = end + 1, end = joined.find('\0', start)) {
        parts.push_back(joined.substr(start, end - start));
    }
    return parts;
}

// A file that can't be read yields a marker such as "<missing stdin.bin>", which no expected value
// equals, so a file that was never written can't pass for an empty one. The marker holds no NUL,
// so split_nul turns it into an empty list.
std::string read(const e2e::scratch_dir& dir, const char* name) {
    auto bytes = vesk_test::platform::read_file(dir.file(name));
    return bytes ? bytes.value() : "<missing " + std::string(name) + ">";
}

struct recorded {
    e2e::outcome result;
    std::vector<std::string> args;
};

// Runs a single case against the fake and reads back the arguments it recorded. The caller owns
// both directories, because it reads further records and looks for leftover homes after the run
// has ended. They are separate, so records never land where homes are made.
recorded record_case(const char* name, const e2e::scratch_dir& record, const e2e::scratch_dir& tmp) {
    recorded r{e2e::run_intake_with_fake({"--exact", name},
                                         {{"FAKE_VESK_RECORD_DIR", record.path()},
                                          {"FAKE_VESK_STDERR", "NEW-ALARM-SCHEDULED"},
                                          {"TMPDIR", tmp.path()},
                                          {"TMP", tmp.path()},
                                          {"TEMP", tmp.path()}}),
               {}};
    r.args = split_nul(read(record, "args.txt"));
    return r;
}

TEST(IntakeHome, StdinCaseSendsItsBodyAndPreparesTheHome) {
    e2e::scratch_dir record;
    e2e::scratch_dir tmp;
    const recorded r = record_case("stdin_body_accepted", record, tmp);
    EXPECT_EQ(r.result.code, 0u) << r.result.out;
    // The recorded list starts at the first real argument; the program's own path isn't in it.
    EXPECT_EQ(r.args, (std::vector<std::string>{"new-alarm", "test-id", "+1h"}));
    EXPECT_EQ(read(record, "stdin.bin"), "stdin reminder body");
    EXPECT_EQ(read(record, "agent_ids.json"), R"({"ids":[],"last_used":""})");
    const std::string settings = read(record, "settings.json");
    // The settings must be a single line without any backslash, so a path in them can't carry
    // Windows separators or JSON escapes.
    EXPECT_EQ(settings.find('\n'), std::string::npos);
    EXPECT_EQ(settings.find('\\'), std::string::npos);
    // rfind with position 0 tests only the start of the text, so this is a prefix check.
    EXPECT_EQ(settings.rfind(R"({"env":{"VESK":")", 0), 0u) << settings;
    EXPECT_NE(settings.find(R"( live"},"hooks":{}})"), std::string::npos) << settings;
    // HOME and USERPROFILE name the home; ZEM_HOME its zem directory.
    const std::string env = read(record, "env.txt");
    // HOME must be the first line, as its name is cut off by length without being compared. With
    // no record, the marker "<missing env.txt>" becomes "ing env.txt" and the checks below fail.
    const std::string home_line = env.substr(0, env.find('\n'));
    const std::string home = home_line.substr(std::string("HOME=").size());
    EXPECT_EQ(vesk_test::platform::parent_path(home), tmp.path());
    EXPECT_EQ(vesk_test::platform::file_name(home).substr(0, 4), ".tmp");
    // Four characters of ".tmp" and six more make ten.
    EXPECT_EQ(vesk_test::platform::file_name(home).size(), 10u);
    // The closing newline makes the whole value match, not just its beginning.
    EXPECT_NE(env.find("USERPROFILE=" + home + "\n"), std::string::npos) << env;
    EXPECT_NE(env.find("ZEM_HOME=" + vesk_test::platform::join_path(home, "zem") + "\n"),
              std::string::npos);
    EXPECT_TRUE(e2e::leftover_homes(tmp.path()).empty());
}

TEST(IntakeHome, MessageFileCaseWritesNineteenBytesAndPassesItsPath) {
    e2e::scratch_dir record;
    e2e::scratch_dir tmp;
    const recorded r = record_case("message_file_body_accepted", record, tmp);
    EXPECT_EQ(r.result.code, 0u) << r.result.out;
    // Stops the test here on a wrong count, since the lines below index up to 4.
    ASSERT_EQ(r.args.size(), 5u);
    EXPECT_EQ(r.args[3], "--message-file");
    EXPECT_EQ(vesk_test::platform::file_name(r.args[4]), "msg.txt");
    // Compared through the record, because the home must be gone once the run ends. The 18 visible
    // characters and the newline make nineteen bytes.
    EXPECT_EQ(read(record, "msg_file.bin"), "reminder from file\n");
    // Empty but present: a missing record would read as the marker instead.
    EXPECT_EQ(read(record, "stdin.bin"), "");
    EXPECT_TRUE(e2e::leftover_homes(tmp.path()).empty());
}

TEST(IntakeHome, PositionalBodyArrivesAsOneArgument) {
    e2e::scratch_dir record;
    e2e::scratch_dir tmp;
    const recorded r = record_case("positional_mangled_body_rejected", record, tmp);
    // The fake exits 0 here while this case wants a refusal, so the case fails; its arguments are
    // recorded all the same.
    EXPECT_EQ(r.result.code, 101u);
    ASSERT_EQ(r.args.size(), 5u);
    EXPECT_EQ(r.args[3], "--");
    // Both spaces survive within one element; a split at them would also break the count of five
    // above.
    EXPECT_EQ(r.args[4], "C:/Program Files/Git/zub-plan-phase 19");
    EXPECT_EQ(r.args[4].size(), 38u);
    EXPECT_TRUE(e2e::leftover_homes(tmp.path()).empty());
}

// With no filter every case runs, and a tool that exits 1 fails those that expect success, so
// removal is checked on the failing path.
TEST(IntakeHome, HomesAreRemovedAfterFailingCasesToo) {
    e2e::scratch_dir tmp;
    const auto result = e2e::run_intake_with_fake(
        {}, {{"FAKE_VESK_EXIT", "1"}, {"TMPDIR", tmp.path()}, {"TMP", tmp.path()}, {"TEMP", tmp.path()}});
    EXPECT_EQ(result.code, 101u);
    EXPECT_TRUE(e2e::leftover_homes(tmp.path()).empty());
}

TEST(IntakeHome, RunnerWrapperRunsTheToolThroughTheWrapper) {
    // The fake is the "wrapper": it records its arguments, which must start
    // with the wrapper's two words and the tool path.
    e2e::scratch_dir record;
    // Adjacent literals are joined at compile time, so VESK_TEST_TARGET_KEY must expand to a
    // string literal.
    const std::string wrapper_var = "VESK_TARGET_" VESK_TEST_TARGET_KEY "_RUNNER";
    const auto result = e2e::run(
        "new_alarm_intake", {"--exact", "stdin_body_accepted"},
        {{"VESK_BIN_EXE_vesk", e2e::bin_path("vesk")},
         {wrapper_var, e2e::bin_path("fake_vesk") + " one two"},
         {"FAKE_VESK_RECORD_DIR", record.path()},
         {"FAKE_VESK_STDERR", "NEW-ALARM-SCHEDULED"}});
    EXPECT_EQ(result.code, 0u) << result.out;
    const auto args = split_nul(read(record, "args.txt"));
    // Only the first four are compared; whatever the case passes after "new-alarm" is left open.
    ASSERT_GE(args.size(), 4u);
    EXPECT_EQ(args[0], "one");
    EXPECT_EQ(args[1], "two");
    EXPECT_EQ(args[2], e2e::bin_path("vesk"));
    EXPECT_EQ(args[3], "new-alarm");
}

TEST(IntakeHome, MissingToolFailsAtTheLookupWithANotFoundError) {
    e2e::scratch_dir tmp;
    // The scratch directory is new and nothing creates this file, so the path is sure not to
    // exist.
    const std::string missing = tmp.file("no-such-vesk");
    const auto result = e2e::run("new_alarm_intake", {"--exact", "stdin_body_accepted"},
                                 {{"VESK_BIN_EXE_vesk", missing}, {"TMPDIR", tmp.path()},
                                  {"TMP", tmp.path()}, {"TEMP", tmp.path()}});
    EXPECT_EQ(result.code, 101u);
    // The source position is part of the expected text, with a single backslash on every platform.
    EXPECT_NE(result.out.find("failed at tests\\new_alarm_intake:34:45:\nresult check failed: NotFound: "),
              std::string::npos)
        << result.out;
    // The message shows the path quoted, so backslashes and quotes in it gain a backslash: a\b is
    // looked for as a\\b. A path with neither stays as it is.
    std::string quoted;
    for (const char c : missing) {
        quoted += (c == '\\' || c == '"') ? std::string("\\") + c : std::string(1, c);
    }
    EXPECT_NE(result.out.find("at path \"" + quoted + "\"\n"), std::string::npos) << result.out;
    // Only our scratch files remain: the case's home is gone.
    EXPECT_TRUE(e2e::leftover_homes(tmp.path()).empty());
}

}  // namespace

namespace {

TEST(IntakeLookup, NothingNamesTheToolGivesTheTwoLineExplanation) {
    // A copy of the executable in a directory without vesk, and no tool-path variable.
    if (vesk_test::platform::env_var("VESK_BIN_EXE_vesk")) {
        GTEST_SKIP() << "the tool-path variable is set in this environment";
    }
    e2e::scratch_dir dir;
    const std::string copy =
        dir.file("new_alarm_intake" + std::string(vesk_test::platform::exe_suffix()));
    // The overload taking an error code reports a failed copy through the assertion below instead
    // of throwing.
    std::error_code code;
    std::filesystem::copy_file(vesk_test::platform::to_path(e2e::bin_path("new_alarm_intake")),
                               vesk_test::platform::to_path(copy), code);
    ASSERT_FALSE(code) << code.message();
    std::filesystem::permissions(vesk_test::platform::to_path(copy),
                                 std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, code);
    vesk_test::platform::command cmd;
    cmd.program = copy;
    cmd.args = {"--exact", "stdin_body_accepted"};
    auto run = vesk_test::platform::run_to_completion(cmd);
    ASSERT_TRUE(run.ok());
    EXPECT_EQ(run.value().exit_code, 101u);
    EXPECT_NE(run.value().out.find("\n`VESK_BIN_EXE_vesk` is unset\nhelp: "), std::string::npos)
        << run.value().out;

    // The same command runs again with two variables that share the prefix but name other tools;
    // the help must now list what follows the prefix, "other" and "third".
    cmd.env("VESK_BIN_EXE_other", "x").env("VESK_BIN_EXE_third", "y");
    run = vesk_test::platform::run_to_completion(cmd);
    ASSERT_TRUE(run.ok());
    const std::string out = run.value().out;
    EXPECT_NE(out.find("`VESK_BIN_EXE_vesk` is unset\nhelp: available binary names are "),
              std::string::npos)
        << out;
    // Each name is searched for separately, so the order of the list isn't fixed.
    EXPECT_NE(out.find("\"other\""), std::string::npos);
    EXPECT_NE(out.find("\"third\""), std::string::npos);
}

}  // namespace
