// Retries (VESK_TEST_RETRIES) in both modes: a case that passes on a later
// try is reported as passed and flaky in every report, one that fails every
// try as failed with its last try's output; the setting's bad values stop
// the run, and with it unset or 0 nothing changes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/harness.hpp"
#include "platform/files/fs.hpp"
#include "platform/process/process.hpp"
#include "platform/system/env.hpp"

namespace {

using e2e::env_list;

bool contains(const std::string& text, const std::string& piece) {
    return text.find(piece) != std::string::npos;
}

// A file that cannot be read gives an empty string instead of an error. The tests rely on this for
// cases that did not run: without a count file tries_of returns an empty string, which differs
// from any count such as 1.
std::string read(const std::string& path) {
    auto bytes = vesk_test::platform::read_file(path);
    return bytes ? bytes.value() : std::string();
}

// A run of the retry sample whose cases count their tries in a fresh directory.
struct retry_run {
    // Members are initialised in this order before the constructor's body, so counts is ready when
    // its path goes into the environment. The directory belongs to the retry_run, which must stay
    // alive until the last tries_of call.
    e2e::scratch_dir counts;
    e2e::outcome result;

    // env is taken by value so that the counts entry can be appended without changing the caller's
    // list. The executable is run here, so result and the counts can be checked as soon as the
    // object is constructed.
    retry_run(const std::vector<std::string>& args, env_list env) {
        env.emplace_back("RETRY_SAMPLE_COUNTS", counts.path());
        result = e2e::run("retry_sample", args, env);
    }
    // How many times the case ran.
    std::string tries_of(const std::string& name) const { return read(counts.file(name)); }
};

// The modes: cases in the runner's process, a process per case, and workers.
struct mode {
    // Goes into the SCOPED_TRACE text, so a failure inside a loop over the modes says which one it
    // came from.
    const char* name;
    env_list env;
};

// The tests that loop over this list expect the same results from all three modes, so a mode added
// here is put under all of their checks.
const std::vector<mode>& modes() {
    static const std::vector<mode> all = {{"in-process", {}},
                                          {"isolated", {{"VESK_TEST_ISOLATE", "1"}}},
                                          {"worker", {{"VESK_TEST_ISOLATE", "worker"}}}};
    return all;
}

// Works on a copy of the mode's settings and appends the others after them, so the shared list in
// modes() stays as it is. Duplicate names are not merged.
env_list with(env_list env, const env_list& more) {
    env.insert(env.end(), more.begin(), more.end());
    return env;
}

TEST(Retries, AFlakyCasePassesAndARunWhoseOnlyTroubleIsFlakyEndsZero) {
    for (const mode& m : modes()) {
        SCOPED_TRACE(m.name);
        // Two retries allow three tries in total, hence 2 of 3 below: the first try fails, the
        // second passes and the third is not used.
        const retry_run run(
            {"--test-threads", "1", "--exact", "flaky_fails_then_passes", "passes_first_time"},
            with(m.env, {{"VESK_TEST_RETRIES", "2"}}));
        EXPECT_EQ(run.result.code, 0u) << run.result.out << run.result.err;
        // The whole report is compared once its duration has been replaced, so an added line or a
        // changed order fails too.
        EXPECT_EQ(e2e::normalise_durations(run.result.out),
                  "\nrunning 2 tests\n"
                  "test flaky_fails_then_passes ... ok (flaky: passed on try 2 of 3)\n"
                  "test passes_first_time ... ok\n"
                  "\nflaky tests (passed on a retry): flaky_fails_then_passes\n"
                  "\ntest result: ok. 2 passed; 0 failed; 0 ignored; 0 measured; 3 filtered out; "
                  "finished in N.NNs\n\n");
        // The sample's own count shows that the case stopped at its second try, independently of
        // what the report says.
        EXPECT_EQ(run.tries_of("flaky_fails_then_passes"), "2");
    }
}

TEST(Retries, ACaseThatFailsEveryTryFailsWithItsLastTrysOutput) {
    for (const mode& m : modes()) {
        SCOPED_TRACE(m.name);
        // Two retries give three tries. The failure section must hold the text of try 3 and
        // nothing from tries 1 and 2.
        const retry_run run({"--test-threads", "1", "--exact", "always_fails", "passes_first_time"},
                            with(m.env, {{"VESK_TEST_RETRIES", "2"}}));
        EXPECT_EQ(run.result.code, 101u) << run.result.out << run.result.err;
        EXPECT_TRUE(contains(run.result.out, "test always_fails ... FAILED (failed all 3 tries)\n"))
            << run.result.out;
        const std::string section = e2e::section_of(run.result.out, "always_fails");
        // rfind from position 0 can match just at the very start, so the section has to begin with
        // the last try's output.
        EXPECT_EQ(section.rfind("printed on try 3\n", 0), 0u) << section;
        EXPECT_TRUE(contains(section, "\nfailed on try 3\n")) << section;
        EXPECT_FALSE(contains(section, "try 1")) << section;
        EXPECT_FALSE(contains(section, "try 2")) << section;
        // A case that used up its tries is failed, not flaky, so the list of flaky tests must be
        // absent.
        EXPECT_FALSE(contains(run.result.out, "flaky tests")) << run.result.out;
        EXPECT_TRUE(contains(run.result.out, "test result: FAILED. 1 passed; 1 failed;"))
            << run.result.out;
        EXPECT_EQ(run.tries_of("always_fails"), "3");
    }
}

// Terse and JSON lines, and the pretty lines of a parallel run.
TEST(Retries, EveryReportFormCarriesFlakiness) {
    // One report form: the arguments that select it and the texts its output must contain. The
    // pieces are searched for separately, so their order relative to each other is not checked.
    struct row {
        std::vector<std::string> args;
        std::vector<std::string> pieces;
    };
    const std::vector<std::string> cases = {"--exact", "always_fails", "flaky_fails_then_passes",
                                            "passes_first_time"};
    // Puts the shared case selection after a form's own options. The result has more than three
    // elements for each row, which the reads of args[1] and args[2] below depend on.
    auto args = [&cases](std::vector<std::string> front) {
        front.insert(front.end(), cases.begin(), cases.end());
        return front;
    };
    // One retry is set for these runs, so the failing case reports 2 tries and the flaky one
    // passes on try 2 of 2. In the terse form the failing case gets a line of its own, and the two
    // dots after it are the flaky pass and the ordinary pass.
    const std::vector<row> rows = {
        {args({"--test-threads", "1", "-q"}),
         {"\nrunning 3 tests\nalways_fails --- FAILED\n..\nfailures:\n",
          "\nflaky tests (passed on a retry): flaky_fails_then_passes\n\ntest result: FAILED. "
          "2 passed; 1 failed;"}},
        {args({"--test-threads", "2"}),
         {"test always_fails ... FAILED (failed all 2 tries)\n",
          "test flaky_fails_then_passes ... ok (flaky: passed on try 2 of 2)\n",
          "test passes_first_time ... ok\n",
          "\nflaky tests (passed on a retry): flaky_fails_then_passes\n\ntest result: FAILED."}},
        {args({"-Z", "unstable-options", "--format", "json", "--test-threads", "1"}),
         {"{ \"type\": \"test\", \"name\": \"flaky_fails_then_passes\", \"event\": \"ok\", "
          "\"flaky\": true, \"tries\": 2 }\n",
          "{ \"type\": \"test\", \"name\": \"passes_first_time\", \"event\": \"ok\" }\n",
          "\\nfailed on try 2\\n\", \"flaky\": false, \"tries\": 2 }\n",
          "{ \"type\": \"suite\", \"event\": \"failed\", \"passed\": 2, \"failed\": 1, "
          "\"ignored\": 0, \"measured\": 0, \"filtered_out\": 2, \"flaky\": 1, \"exec_time\": "}},
    };
    for (const mode& m : modes()) {
        for (const row& r : rows) {
            // These two elements differ from row to row: 1 and -q, 2 and --exact, unstable-options
            // and --format. The trace can therefore tell the forms apart.
            SCOPED_TRACE(std::string(m.name) + " " + r.args[1] + " " + r.args[2]);
            // VESK_TEST_DEVBUILD accompanies -Z unstable-options in these tests. It is set for
            // every row here, though just the JSON row passes that option.
            const retry_run run(
                r.args, with(m.env, {{"VESK_TEST_RETRIES", "1"}, {"VESK_TEST_DEVBUILD", "1"}}));
            EXPECT_EQ(run.result.code, 101u) << run.result.err;
            for (const std::string& piece : r.pieces) {
                EXPECT_TRUE(contains(run.result.out, piece)) << piece << "\n" << run.result.out;
            }
            // The terse report keeps one mark per case: a flaky pass is a pass.
            EXPECT_FALSE(contains(run.result.out, "(flaky") && r.args[2] == "-q");
            // The condition can hold just in the row whose third argument is -q. In the other rows
            // this check and the one before it pass whatever the output is.
            EXPECT_FALSE(contains(run.result.out, "(failed all") && r.args[2] == "-q");
        }
    }
}

// Checks the document's one testsuite against the Surefire schema.
void expect_valid_suite(const std::string& document) {
    // The checker returns an optional error text. No value becomes an empty string here, and an
    // actual error is printed by the comparison when it fails.
    EXPECT_EQ(e2e::surefire_schema_errors(document).value_or(""), "");
}

TEST(Retries, TheCiDocumentHoldsFlakyAndRerunFailuresOfEachTry) {
    for (const mode& m : modes()) {
        SCOPED_TRACE(m.name);
        const e2e::scratch_dir dir;
        const std::string xml = dir.file("ci.xml");
        // Two retries give always_fails three records: the failure of try 3 and a rerunFailure for
        // each of tries 1 and 2. The flaky case passes on try 2, so it has one flakyFailure, for
        // try 1.
        const retry_run run({"--test-threads", "1", "--exact", "always_fails",
                             "flaky_fails_then_passes", "passes_first_time"},
                            with(m.env, {{"VESK_TEST_RETRIES", "2"}, {"XML_OUTPUT_FILE", xml}}));
        EXPECT_EQ(run.result.code, 101u) << run.result.err;
        const std::string document = read(xml);
        expect_valid_suite(document);
        // Each record has its own try's failure text, in either mode (a
        // case process sends it with its report).
        const auto text = [](const char* try_number) {
            return std::string("failed on try ") + try_number;
        };
        // Order is checked inside a piece but not between pieces. One piece ties the failure of
        // try 3 to the record of try 1 right after it, and the one that begins with a closing
        // rerunFailure tag ties the last record to the output of try 3. The flaky case must close
        // directly after its flakyFailure, with no output from the try that passed.
        const std::vector<std::string> pieces = {
            "<testsuite name=\"retry_sample\" tests=\"3\" failures=\"1\" errors=\"0\" "
            "skipped=\"0\" flakes=\"1\" time=\"",
            // The last try's failure, then one record per earlier try, in order.
            "      <failure message=\"" + text("3") + "\" type=\"assert\">" + text("3") +
                "</failure>\n"
                "      <rerunFailure message=\"" +
                text("1") + "\" type=\"assert\">\n        <stackTrace>" + text("1") +
                "</stackTrace>\n"
                "        <system-out>printed on try 1\n",
            "      <rerunFailure message=\"" + text("2") +
                "\" type=\"assert\">\n        <stackTrace>" + text("2") +
                "</stackTrace>\n"
                "        <system-out>printed on try 2\n",
            "</rerunFailure>\n      <system-out>printed on try 3\n",
            "<testcase name=\"flaky_fails_then_passes\" classname=\"retry_sample\" time=\"",
            "\">\n      <flakyFailure message=\"" + text("1") +
                "\" type=\"assert\">\n        <stackTrace>" + text("1") +
                "</stackTrace>\n"
                "        <system-out>printed on try 1\n",
            "</flakyFailure>\n    </testcase>\n",
            "<testcase name=\"passes_first_time\" classname=\"retry_sample\" time=\""};
        for (const std::string& piece : pieces) {
            EXPECT_TRUE(contains(document, piece)) << piece << "\n" << document;
        }
    }
}

// With --fail-fast the run stops only after a case's last try failed.
TEST(Retries, FailFastWaitsForTheLastTry) {
    for (const mode& m : modes()) {
        SCOPED_TRACE(m.name);
        const env_list env = with(m.env, {{"VESK_TEST_RETRIES", "2"}, {"VESK_TEST_DEVBUILD", "1"}});
        // The flaky case comes first on the single thread. If its first failure set off
        // --fail-fast, passes_first_time would not be reached and its ok line would be absent.
        const retry_run flaky({"-Z", "unstable-options", "--test-threads", "1", "--fail-fast",
                               "--exact", "flaky_fails_then_passes", "passes_first_time"},
                              env);
        EXPECT_EQ(flaky.result.code, 0u) << flaky.result.out << flaky.result.err;
        EXPECT_TRUE(contains(flaky.result.out, "test passes_first_time ... ok\n"))
            << flaky.result.out;
        const retry_run failing({"-Z", "unstable-options", "--test-threads", "1", "--fail-fast",
                                 "--exact", "always_fails", "flaky_fails_then_passes"},
                                env);
        EXPECT_EQ(failing.result.code, 101u) << failing.result.out << failing.result.err;
        // All three tries are used up before the run stops. The next case is then not started, so
        // it leaves no count file and tries_of gives an empty string.
        EXPECT_EQ(failing.tries_of("always_fails"), "3");
        EXPECT_EQ(failing.tries_of("flaky_fails_then_passes"), "");
    }
}

// VESK_TEST_TIMEOUT limits each try: a case that hangs on its first try
// passes on its second.
TEST(Retries, TheCaseTimeLimitAppliesToEachTry) {
    for (const mode& m : modes()) {
        SCOPED_TRACE(m.name);
        // One retry gives two tries, each with its own limit of 1. If the hanging first try used
        // up a limit for the case as a whole, the second could not pass.
        const retry_run run({"--test-threads", "1", "--exact", "hangs_then_passes"},
                            with(m.env, {{"VESK_TEST_RETRIES", "1"}, {"VESK_TEST_TIMEOUT", "1"}}));
        EXPECT_EQ(run.result.code, 0u) << run.result.out << run.result.err;
        EXPECT_TRUE(contains(run.result.out,
                             "test hangs_then_passes ... ok (flaky: passed on try 2 of 2)\n"))
            << run.result.out;
    }
}

TEST(Retries, BadValuesStopTheRunAtItsStartNamingTheSetting) {
    // The values lie just outside the accepted range or form: -1 and 101 miss 0 to 100 by one, 1.5
    // is not whole, abc is not a number, and the space before 2 is not trimmed away.
    for (const std::string value : {"abc", "-1", "101", "1.5", " 2"}) {
        SCOPED_TRACE("`" + value + "`");
        const retry_run run({"--test-threads", "1"}, {{"VESK_TEST_RETRIES", value}});
        EXPECT_EQ(run.result.code, 101u);
        EXPECT_EQ(run.result.out, "");
        EXPECT_TRUE(contains(run.result.err, "\nthread 'main' (1) failed at ")) << run.result.err;
        EXPECT_TRUE(contains(run.result.err, "VESK_TEST_RETRIES is `" + value +
                                                 "`, should be a number of retries from 0 to "
                                                 "100.\n"))
            << run.result.err;
        // No filter is given, so always_fails would have been run. Its empty count shows that the
        // setting is checked before the cases start.
        EXPECT_EQ(run.tries_of("always_fails"), "");
    }
}

// Unset, empty and 0: the same bytes as before the setting, every case once.
TEST(Retries, UnsetEmptyOrZeroChangesNothing) {
    const std::vector<std::string> args = {
        "--test-threads",   "1", "--exact", "always_fails", "flaky_fails_then_passes",
        "passes_first_time"};
    const e2e::scratch_dir dir;
    // This run is the baseline for the loop below, whose reports must equal it apart from
    // durations. No isolation setting is passed, so the comparison is made in the in-process mode.
    const retry_run unset(args, {{"XML_OUTPUT_FILE", dir.file("unset.xml")}});
    EXPECT_EQ(unset.result.code, 101u);
    EXPECT_FALSE(contains(unset.result.out, "(flaky")) << unset.result.out;
    EXPECT_FALSE(contains(unset.result.out, "flaky tests")) << unset.result.out;
    EXPECT_FALSE(contains(read(dir.file("unset.xml")), "flakes")) << read(dir.file("unset.xml"));
    for (const char* off : {"", "0"}) {
        SCOPED_TRACE(std::string("`") + off + "`");
        // The value is part of the file name, so the two passes of the loop write separate
        // documents.
        const std::string xml = dir.file(std::string("off") + off + ".xml");
        const retry_run run(args, {{"VESK_TEST_RETRIES", off}, {"XML_OUTPUT_FILE", xml}});
        EXPECT_EQ(run.result.code, 101u);
        EXPECT_EQ(e2e::normalise_durations(run.result.out),
                  e2e::normalise_durations(unset.result.out));
        // With retries off each case has one try. The flaky case then counts as failed, because
        // its passing try would be the second.
        EXPECT_EQ(run.tries_of("always_fails"), "1");
        EXPECT_EQ(run.tries_of("flaky_fails_then_passes"), "1");
        EXPECT_FALSE(contains(read(xml), "flakes")) << read(xml);
    }
    // The same golden file is used in runner_driver_test.cpp for a run without the setting, so a 0
    // must leave the report of a fully passing run unchanged as well.
    const auto intake =
        e2e::run("new_alarm_intake", {"--test-threads", "1"}, {{"VESK_TEST_RETRIES", "0"}});
    EXPECT_EQ(intake.code, 0u) << intake.err;
    EXPECT_EQ(e2e::normalise_durations(intake.out), e2e::golden("intake_sequential.txt"));
}

}  // namespace
