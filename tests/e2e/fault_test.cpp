// The intake executable under faults: a vesk that crashes, waits for its input,
// is missing or no program; a temporary base that cannot hold a home; a broken
// standard output; a result log that cannot be written; floods of output.
// Whatever happens: the documented status, a message that says what went
// wrong, no death by a signal, and no isolated home left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "e2e/harness.hpp"
#include "platform/files/fs.hpp"
#include "platform/files/temp_dir.hpp"
#include "platform/process/process.hpp"
#include "platform/system/env.hpp"

namespace {

bool on_windows() {
    return vesk_test::platform::exe_suffix() == ".exe";
}

// Environment that puts every isolated home under `base`, on either OS.
e2e::env_list homes_under(const std::string& base, e2e::env_list env = {}) {
    for (const char* name : {"TMPDIR", "TMP", "TEMP"}) {
        env.emplace_back(name, base);
    }
    return env;
}

// A path as the debug rendering of an error quotes it.
std::string quoted(const std::string& path) {
    std::string out = "\"";
    for (const char c : path) {
        if (c == '\\' || c == '"') {
            out += '\\';
        }
        out += c;
    }
    return out + "\"";
}

// One intake case that must have failed at `position` with a message that
// begins with `message`.
struct expected_failure {
    std::string name;
    std::string position;
    std::string message;
};

void expect_failures(const e2e::outcome& result, const std::vector<expected_failure>& failures) {
    EXPECT_EQ(result.code, 101u) << result.out << result.err;
    for (const expected_failure& f : failures) {
        const std::string section = e2e::section_of(result.out, f.name);
        EXPECT_NE(
            section.find("failed at tests\\new_alarm_intake:" + f.position + ":\n" + f.message),
            std::string::npos)
            << f.name << " should fail at " << f.position << " with " << f.message << "\n"
            << section;
    }
}

void expect_no_homes_left(const std::string& base) {
    EXPECT_EQ(e2e::leftover_homes(base), std::vector<std::string>{}) << "under " << base;
}

const char* const stdin_case = "stdin_body_accepted";
const char* const file_case = "message_file_body_accepted";
const char* const positional_case = "positional_mangled_body_rejected";

// --- vesk ends by a signal (POSIX) or an abnormal exit (Windows) ---------------

struct crash_case {
    const char* title;
    int signal;
};

class CrashingVesk : public testing::TestWithParam<crash_case> {};

TEST_P(CrashingVesk, FailsTheCasesWithTheStatusAndWhatItPrintedFirst) {
    const e2e::scratch_dir base;
    const auto result = e2e::run_intake_with_fake(
        {"--test-threads", "2"},
        homes_under(base.path(), {{"FAKE_VESK_STDOUT", "partial output"},
                                  {"FAKE_VESK_STDERR", "partial diagnostic"},
                                  {"FAKE_VESK_SIGNAL", std::to_string(GetParam().signal)}}));
    // The C runtime on Windows ends a raised signal with exit code 3.
    const std::string status = "ExitStatus(ExitStatus(" +
                               std::to_string(on_windows() ? 3 : 128 + GetParam().signal) + "))";
    expect_failures(
        result,
        {{stdin_case, "52:5",
          "expected success; status=" + status +
              " stdout=partial output stderr=partial diagnostic\n"},
         {file_case, "84:5", "expected success; status=" + status + " stderr=partial diagnostic\n"},
         {positional_case, "117:5", "expected rejection diagnostic; stderr=partial diagnostic\n"}});
    EXPECT_NE(result.out.find("test result: FAILED. 0 passed; 3 failed;"), std::string::npos);
    EXPECT_EQ(result.err, "");
    expect_no_homes_left(base.path());
}

INSTANTIATE_TEST_SUITE_P(Faults, CrashingVesk,
                         testing::Values(crash_case{"Killed", 9}, crash_case{"Segfault", 11},
                                         crash_case{"Abort", 6}),
                         [](const auto& param) { return std::string(param.param.title); });

// --- vesk that blocks until its standard input ends ------------------------------

TEST(Faults, VeskThatReadsItsInputToTheEndIsNeverLeftWaiting) {
    // The fake reads standard input to its end before it answers, so each case
    // finishes only if the runner closes the child's input: after the 19 bytes
    // in the standard-input case, at once in the other two.
    for (const char* threads : {"1", "3"}) {
        SCOPED_TRACE(std::string("--test-threads ") + threads);
        const e2e::scratch_dir base;
        const e2e::env_list waits = {{"FAKE_VESK_READ_STDIN", "1"}, {"FAKE_VESK_SLEEP_MS", "50"}};
        e2e::env_list accepting = homes_under(base.path(), waits);
        accepting.emplace_back("FAKE_VESK_STDERR", "NEW-ALARM-SCHEDULED");
        const auto accepted = e2e::run_intake_with_fake(
            {"--test-threads", threads, "--skip", positional_case}, accepting);
        EXPECT_EQ(accepted.code, 0u) << accepted.out;
        EXPECT_NE(accepted.out.find("test result: ok. 2 passed; 0 failed;"), std::string::npos);

        e2e::env_list rejecting = homes_under(base.path(), waits);
        rejecting.emplace_back("FAKE_VESK_STDERR", "NEW-ALARM-INVALID");
        rejecting.emplace_back("FAKE_VESK_EXIT", "2");
        const auto rejected = e2e::run_intake_with_fake(
            {"--test-threads", threads, "--exact", positional_case}, rejecting);
        EXPECT_EQ(rejected.code, 0u) << rejected.out;
        expect_no_homes_left(base.path());
    }
}

// --- vesk that is not there or is no program ------------------------------------

struct unusable_tool {
    const char* title;
    // Makes the unusable thing in `dir` and returns its path.
    std::string (*make)(const e2e::scratch_dir& dir);
    // Positions of the failed step for the stdin, message-file and positional cases.
    std::vector<std::string> positions;
    std::string message;
};

std::string make_directory(const e2e::scratch_dir& dir) {
    const std::string path = dir.file("vesk" + std::string(vesk_test::platform::exe_suffix()));
    EXPECT_TRUE(vesk_test::platform::make_single_dir(path).ok());
    return path;
}

std::string make_text_file(const e2e::scratch_dir& dir) {
    const std::string path = dir.file("vesk" + std::string(vesk_test::platform::exe_suffix()));
    EXPECT_TRUE(vesk_test::platform::write_file(path, "this is not a program\n").ok());
    return path;
}

// On POSIX a file that may be executed but holds no program; elsewhere the
// same as a text file.
std::string make_executable_text_file(const e2e::scratch_dir& dir) {
    const std::string path = make_text_file(dir);
    std::error_code code;
    std::filesystem::permissions(vesk_test::platform::to_path(path),
                                 std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, code);
    EXPECT_FALSE(code) << code.message();
    return path;
}

class UnusableVesk : public testing::TestWithParam<unusable_tool> {};

TEST_P(UnusableVesk, FailsEveryCaseAtTheStepThatMetItAndNamesThePath) {
    const e2e::scratch_dir dir;
    const std::string tool = GetParam().make(dir);
    e2e::env_list env = homes_under(dir.path());
    env.emplace_back("VESK_BIN_EXE_vesk", tool);
    const auto result = e2e::run("new_alarm_intake", {"--test-threads", "2"}, env);
    const auto& at = GetParam().positions;
    expect_failures(result, {{stdin_case, at[0], GetParam().message},
                             {file_case, at[1], GetParam().message},
                             {positional_case, at[2], GetParam().message}});
    EXPECT_NE(e2e::section_of(result.out, stdin_case).find(" at path " + quoted(tool) + "\n"),
              std::string::npos)
        << e2e::section_of(result.out, stdin_case);
    expect_no_homes_left(dir.path());
}

INSTANTIATE_TEST_SUITE_P(
    Faults, UnusableVesk,
    testing::Values(unusable_tool{"Directory",
                                  make_directory,
                                  {"34:45", "34:45", "34:45"},
                                  "result check failed: NotFound: "},
                    unusable_tool{
                        "TextFile", make_text_file, {"48:10", "81:10", "109:10"}, "spawn vesk: "},
                    unusable_tool{"ExecutableTextFile",
                                  make_executable_text_file,
                                  {"48:10", "81:10", "109:10"},
                                  "spawn vesk: "}),
    [](const auto& param) { return std::string(param.param.title); });

// --- a temporary base that cannot hold a home --------------------------------------

struct unusable_base {
    const char* title;
    // The base inside `dir`, which holds a regular file named "file".
    std::string (*make)(const e2e::scratch_dir& dir);
};

class UnusableTemporaryBase : public testing::TestWithParam<unusable_base> {};

TEST_P(UnusableTemporaryBase, FailsEveryCaseAtTheHomeWithTheAttemptedPath) {
    const e2e::scratch_dir dir;
    ASSERT_TRUE(vesk_test::platform::write_file(dir.file("file"), "x").ok());
    const std::string base = GetParam().make(dir);
    const auto result = e2e::run_intake_with_fake({"--test-threads", "2"}, homes_under(base));
    const std::string check = "result check failed: ";
    expect_failures(result, {{stdin_case, "43:35", check},
                             {file_case, "68:35", check},
                             {positional_case, "99:35", check}});
    // The error names the directory it tried to create under the base.
    std::string attempted = quoted(vesk_test::platform::join_path(base, ".tmp"));
    attempted.pop_back();
    for (const char* name : {stdin_case, file_case, positional_case}) {
        const std::string section = e2e::section_of(result.out, name);
        EXPECT_NE(section.find(" at path " + attempted), std::string::npos) << section;
    }
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(vesk_test::platform::read_file(dir.file("file")).value(), "x");
    expect_no_homes_left(dir.path());
}

INSTANTIATE_TEST_SUITE_P(
    Faults, UnusableTemporaryBase,
    testing::Values(
        unusable_base{"Missing", [](const e2e::scratch_dir& d) { return d.file("missing"); }},
        unusable_base{"UnderAFile",
                      [](const e2e::scratch_dir& d) {
                          return vesk_test::platform::join_path(d.file("file"), "sub");
                      }},
        unusable_base{"IsAFile", [](const e2e::scratch_dir& d) { return d.file("file"); }}),
    [](const auto& param) { return std::string(param.param.title); });

#ifndef _WIN32
// A POSIX path is bytes; a Windows environment holds UTF-16 and cannot carry these.
TEST(Faults, TemporaryBaseThatIsNotValidTextIsStillTheBase) {
    const e2e::scratch_dir dir;
    const std::string base = dir.file(
        "b\xff\xfe"
        "d");
    const auto result = e2e::run_intake_with_fake({"--exact", stdin_case}, homes_under(base));
    expect_failures(result, {{stdin_case, "43:35", "result check failed: NotFound: "}});
    // The report shows the bytes that are not text as U+FFFD.
    const std::string shown = dir.file(
        "b\xEF\xBF\xBD\xEF\xBF\xBD"
        "d");
    EXPECT_NE(result.out.find(" at path \"" + vesk_test::platform::join_path(shown, ".tmp")),
              std::string::npos)
        << result.out;
}
#endif

// --- a standard output that cannot be written ---------------------------------------

struct broken_output {
    const char* title;
    e2e::stdout_fault fault;
    std::vector<std::string> args;
    std::string error_start;
    // A run stopped by the failed write abandons the cases still running; their
    // homes go with the process and are not looked for.
    bool abandons_cases = false;
    bool with_log = false;
};

class BrokenStandardOutput : public testing::TestWithParam<broken_output> {};

TEST_P(BrokenStandardOutput, StopsWith101AndAnErrorLine) {
    const e2e::scratch_dir base;
    std::vector<std::string> args = GetParam().args;
    // The first file a process opens takes the lowest free descriptor, which
    // is standard output's when that is closed: the report must not land there.
    const std::string log = base.file("results.log");
    if (GetParam().with_log) {
        args.insert(args.end(), {"--logfile", log});
    }
    // Every case's vesk takes a while, so a reader that left after the first
    // byte is gone before any case reports.
    e2e::env_list env = homes_under(
        base.path(), {{"FAKE_VESK_SLEEP_MS", "300"}, {"FAKE_VESK_STDERR", "NEW-ALARM-SCHEDULED"}});
    env.emplace_back("VESK_BIN_EXE_vesk", e2e::bin_path("fake_vesk"));
    env.emplace_back("VESK_TEST_DEVBUILD", "1");
    const auto result =
        e2e::run_with_broken_stdout("new_alarm_intake", args, env, GetParam().fault);
    EXPECT_EQ(result.code, 101u) << result.err;
    EXPECT_NE(result.err.find(GetParam().error_start), std::string::npos) << result.err;
    ASSERT_FALSE(result.err.empty());
    EXPECT_EQ(result.err.back(), '\n');
    if (!GetParam().abandons_cases) {
        expect_no_homes_left(base.path());
    }
    if (GetParam().with_log) {
        const auto logged = vesk_test::platform::read_file(log);
        const std::string text = logged.ok() ? logged.value() : "";
        EXPECT_EQ(text.find("running"), std::string::npos) << text;
    }
}

using e2e::stdout_fault;
const std::string report_error = "error: failed to write the test report: ";

INSTANTIATE_TEST_SUITE_P(
    Faults, BrokenStandardOutput,
    testing::Values(broken_output{.title = "ClosedSequential",
                                  .fault = stdout_fault::closed,
                                  .args = {"--test-threads", "1"},
                                  .error_start = report_error},
                    broken_output{.title = "ClosedParallel",
                                  .fault = stdout_fault::closed,
                                  .args = {"--test-threads", "3"},
                                  .error_start = report_error},
                    broken_output{.title = "ClosedJson",
                                  .fault = stdout_fault::closed,
                                  .args = {"-Zunstable-options", "--format", "json"},
                                  .error_start = report_error},
                    broken_output{.title = "ClosedWithResultLog",
                                  .fault = stdout_fault::closed,
                                  .args = {"--test-threads", "1"},
                                  .error_start = report_error,
                                  .with_log = true},
                    broken_output{.title = "ReaderGoneSequential",
                                  .fault = stdout_fault::reader_gone,
                                  .args = {"--test-threads", "1"},
                                  .error_start = report_error},
                    broken_output{.title = "ReaderGoneParallel",
                                  .fault = stdout_fault::reader_gone,
                                  .args = {"--test-threads", "3"},
                                  .error_start = report_error,
                                  .abandons_cases = true},
                    broken_output{.title = "ClosedListing",
                                  .fault = stdout_fault::closed,
                                  .args = {"--list"},
                                  .error_start = "error: io error when listing tests: "},
                    broken_output{.title = "ClosedListingWithResultLog",
                                  .fault = stdout_fault::closed,
                                  .args = {"--list"},
                                  .error_start = "error: io error when listing tests: ",
                                  .with_log = true},
                    broken_output{.title = "ClosedHelp",
                                  .fault = stdout_fault::closed,
                                  .args = {"--help"},
                                  .error_start = "\nthread 'main' (1) failed at "}),
    [](const auto& param) { return std::string(param.param.title); });

#ifndef _WIN32
// Windows has no device that takes every open and fails every write.
TEST(Faults, StandardOutputOnAFullDeviceStopsWith101AndAnErrorLine) {
    const e2e::scratch_dir base;
    vesk_test::platform::command cmd;
    cmd.program = "/bin/sh";
    cmd.args = {"-c", "exec \"$0\" > /dev/full", e2e::bin_path("new_alarm_intake")};
    cmd.env_changes = homes_under(base.path());
    const auto run = vesk_test::platform::run_to_completion(cmd);
    ASSERT_TRUE(run.ok()) << vesk_test::platform::debug_rendering(run.err());
    EXPECT_EQ(run.value().exit_code, 101u);
    EXPECT_EQ(run.value().err,
              "error: failed to write the test report: No space left on device (os error 28)\n");
    expect_no_homes_left(base.path());
}
#endif

// --- a result log that cannot be created or written ----------------------------------

struct unusable_log {
    const char* title;
    std::string (*make)(const e2e::scratch_dir& dir);
};

class UnusableResultLog : public testing::TestWithParam<unusable_log> {};

TEST_P(UnusableResultLog, StopsRunAndListingBeforeAnyOutput) {
    const e2e::scratch_dir dir;
    const std::string log = GetParam().make(dir);
    const auto run = e2e::run_intake_with_fake({"--logfile", log}, homes_under(dir.path()));
    EXPECT_EQ(run.code, 101u);
    EXPECT_EQ(run.out, "");
    // The deprecation warning for --logfile comes first, without a line break.
    EXPECT_NE(run.err.find("error: cannot create the result log: "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(quoted(log)), std::string::npos) << run.err;

    const auto listing = e2e::run("new_alarm_intake", {"--list", "--logfile", log});
    EXPECT_EQ(listing.code, 101u);
    EXPECT_EQ(listing.out, "");
    EXPECT_NE(listing.err.find("error: io error when listing tests: "), std::string::npos)
        << listing.err;
    expect_no_homes_left(dir.path());
}

INSTANTIATE_TEST_SUITE_P(
    Faults, UnusableResultLog,
    testing::Values(unusable_log{"InAMissingDirectory",
                                 [](const e2e::scratch_dir& d) {
                                     return vesk_test::platform::join_path(d.file("missing"),
                                                                           "log");
                                 }},
                    unusable_log{"IsADirectory",
                                 [](const e2e::scratch_dir& d) {
                                     const std::string path = d.file("log");
                                     EXPECT_TRUE(vesk_test::platform::make_single_dir(path).ok());
                                     return path;
                                 }}),
    [](const auto& param) { return std::string(param.param.title); });

#ifndef _WIN32
// Windows has no device that accepts a file's creation and then fails every write.
TEST(Faults, ResultLogThatFailsToWriteStopsTheRunAfterTheCaseThatFinished) {
    const e2e::scratch_dir base;
    const auto result = e2e::run_intake_with_fake(
        {"--test-threads", "1", "--logfile", "/dev/full"},
        homes_under(base.path(), {{"FAKE_VESK_STDERR", "NEW-ALARM-SCHEDULED"}}));
    EXPECT_EQ(result.code, 101u);
    EXPECT_EQ(result.out, "\nrunning 3 tests\ntest message_file_body_accepted ... ");
    EXPECT_NE(result.err.find("error: failed to write the result log: "), std::string::npos)
        << result.err;
    expect_no_homes_left(base.path());
}
#endif

// --- floods of output ------------------------------------------------------------------

TEST(Faults, FloodFromVeskIsShownWholeInTheFailure) {
    const e2e::scratch_dir base;
    const std::size_t size = 3 << 20;
    const auto result = e2e::run_intake_with_fake(
        {"--exact", stdin_case},
        homes_under(base.path(),
                    {{"FAKE_VESK_FLOOD", std::to_string(size)}, {"FAKE_VESK_EXIT", "1"}}));
    const std::string flood(size, 'x');
    expect_failures(result, {{stdin_case, "52:5",
                              "expected success; status=ExitStatus(ExitStatus(1)) stdout=" + flood +
                                  " stderr=" + flood + "\n"}});
    expect_no_homes_left(base.path());
}

struct case_flood {
    const char* title;
    std::vector<std::string> args;
};

class FloodingCase : public testing::TestWithParam<case_flood> {};

TEST_P(FloodingCase, ReportsEveryByte) {
    const std::size_t size = 3 << 20;
    std::vector<std::string> args = GetParam().args;
    args.insert(args.end(), {"--exact", "floods_then_fails", "passes"});
    const auto result =
        e2e::run("sampler", args,
                 {{"SAMPLER_FLOOD_BYTES", std::to_string(size)}, {"VESK_TEST_DEVBUILD", "1"}});
    EXPECT_EQ(result.code, 101u) << result.err;
    EXPECT_NE(result.out.find(std::string(size, 'y')), std::string::npos);
    EXPECT_EQ(result.out.find(std::string(size + 1, 'y')), std::string::npos);
    EXPECT_NE((result.out + result.err).find("flooded"), std::string::npos);
}

// Without capture a case's output goes straight to standard output, where the
// report of the case running beside it may cut into it: one thread keeps it whole.
INSTANTIATE_TEST_SUITE_P(
    Faults, FloodingCase,
    testing::Values(case_flood{"Captured", {"--test-threads", "2"}},
                    case_flood{"NotCaptured", {"--no-capture", "--test-threads", "1"}},
                    case_flood{"Json", {"-Zunstable-options", "--format", "json"}},
                    case_flood{"Junit", {"-Zunstable-options", "--format", "junit"}}),
    [](const auto& param) { return std::string(param.param.title); });

}  // namespace
