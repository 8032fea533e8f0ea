// The JSON and JUnit reports of the sampler suite: golden bytes, JSON lines
// that parse, JUnit documents that validate against tests/e2e/junit.xsd.
#include <gtest/gtest.h>

#include <regex>

#include "e2e/harness.hpp"
#include "platform/files/fs.hpp"
#include "platform/process/process.hpp"
#include "platform/system/env.hpp"

namespace {

// One run of the sampler together with what it must give. `golden` names the expected file and
// labels failures in the trace, `format` follows `--format` and also decides which of the schema
// and JSON parsing tests pick the row up, and `code` is the expected exit code.
struct scenario {
    std::string golden;
    std::string format;
    std::vector<std::string> args;
    e2e::env_list env;
    std::uint32_t code = 0;
};

// Bench figures and bench times vary from run to run.
std::string normalise_bench(std::string text) {
    // Group 1 puts the key back, so `"median": 12.5` becomes `"median": N`. The bare N is not
    // valid JSON, which is harmless because only the golden comparisons use normalised text; the
    // parsing test reads the raw output.
    static const std::regex figures("\"(median|deviation|mib_per_second)\": [0-9.]+");
    // Tied to a classname starting with `benchmark::`, so the times of ordinary cases pass through
    // unchanged here.
    static const std::regex bench_time(
        "(classname=\"benchmark::[^\"]*\" name=\"[^\"]*\") time=\"[0-9.]+\"");
    text = std::regex_replace(text, figures, "\"$1\": N");
    return std::regex_replace(text, bench_time, "$1 time=\"N\"");
}

// Case times measured under --report-time and --ensure-time; an unmeasured
// time stays "0".
std::string normalise_case_times(std::string text) {
    // The first alternative needs a dot and a digit after the zero, and the second a nonzero first
    // digit. So "0.05" and "12.3" become N, while a plain "0" matches neither and stays visible in
    // the golden file.
    static const std::regex time("time=\"(0\\.[0-9]+|[1-9][0-9.]*)\"");
    return std::regex_replace(text, time, "time=\"N\"");
}

std::string normalised(const std::string& text) {
    // A bench time of "0" is replaced as well, because the bench rule accepts any digits, which
    // the case rule alone would not do.
    return normalise_case_times(normalise_bench(e2e::normalise_exec_times(text)));
}

e2e::outcome run_scenario(const scenario& s, const e2e::env_list& extra = {}) {
    std::vector<std::string> args = {"-Z", "unstable-options", "--format", s.format};
    args.insert(args.end(), s.args.begin(), s.args.end());
    e2e::env_list env = s.env;
    env.insert(env.end(), extra.begin(), extra.end());
    // Each run in these tests that passes `-Z unstable-options` sets this variable too.
    env.emplace_back("VESK_TEST_DEVBUILD", "1");
    return e2e::run("sampler", args, env);
}

// For the JUnit scenario that lists the sleeping cases but does not test their duration.
const e2e::env_list no_sleep = {{"SAMPLER_SLEEP_MS", "0"}};
// The sleep of 100 lies above both numbers of the limit pair, and the scenarios using this
// environment pass `--ensure-time` and expect code 101.
const e2e::env_list over_limit = {{"SAMPLER_SLEEP_MS", "100"},
                                  {"VESK_TEST_TIME_INTEGRATION", "10,50"}};

// The table is built on the first call and shared by the tests that loop over it. A new row needs
// its golden file, is run both with and without isolation, and is also put through the schema or
// the JSON parser according to its format.
const std::vector<scenario>& scenarios() {
    static const std::vector<scenario> all = {
        {"json_listing.txt",
         "json",
         {"--list", "--exact", "bench::summing", "ignored::with_message", "passes",
          "prints_control_bytes_then_fails"},
         {},
         0},
        {"json_run.txt",
         "json",
         {"--test-threads", "1", "--exact", "expect::other_text", "fails", "ignored::with_message",
          "passes", "prints_and_passes", "prints_control_bytes_then_fails", "prints_then_fails"},
         {},
         101},
        {"json_show_output.txt",
         "json",
         {"--show-output", "--report-time", "--shuffle-seed", "3", "--test-threads", "1", "--exact",
          "passes", "prints_and_passes"},
         {},
         0},
        {"json_time_limit.txt",
         "json",
         {"--ensure-time", "--test-threads", "1", "--exact", "integration_sleeps"},
         over_limit,
         101},
        {"json_bench.txt",
         "json",
         {"--bench", "--test-threads", "1", "--exact", "bench::summing", "passes"},
         {},
         0},
        {"json_empty.txt", "json", {"--exact", "no_such_case"}, {}, 0},
        {"junit_run.xml",
         "junit",
         {"--test-threads", "1", "--exact", "doc - passing example", "expect::other_text", "fails",
          "ignored::with_message", "integration_sleeps", "passes", "prints_and_passes",
          "prints_control_bytes_then_fails", "prints_then_fails", "unknown_kind_sleeps"},
         no_sleep,
         101},
        {"junit_show_output.xml",
         "junit",
         {"--show-output", "--test-threads", "1", "--exact", "passes", "prints_and_passes"},
         {},
         0},
        {"junit_time_limit.xml",
         "junit",
         {"--ensure-time", "--test-threads", "1", "--exact", "integration_sleeps", "passes"},
         over_limit,
         101},
        {"junit_bench.xml",
         "junit",
         {"--bench", "--test-threads", "1", "--exact", "bench::summing", "passes"},
         {},
         0},
        {"junit_empty.xml", "junit", {"--exact", "no_such_case"}, {}, 0},
    };
    return all;
}

TEST(MachineReports, MatchGoldenFiles) {
    for (const scenario& s : scenarios()) {
        SCOPED_TRACE(s.golden);
        const e2e::outcome result = run_scenario(s);
        EXPECT_EQ(result.code, s.code) << result.err;
        EXPECT_EQ(normalised(result.out), e2e::golden(s.golden));
    }
}

TEST(MachineReports, JsonLongRunningLine) {
    const e2e::outcome result =
        e2e::run("sampler_quick_watch",
                 {"-Z", "unstable-options", "--format", "json", "--test-threads", "2", "--exact",
                  "integration_sleeps", "passes"},
                 {{"VESK_TEST_DEVBUILD", "1"}, {"SAMPLER_SLEEP_MS", "1500"}});
    EXPECT_EQ(result.code, 0u) << result.err;
    // The leading newline in the expected text means the event must start a line and cannot be the
    // first one. The exit code of 0 above shows that this event does not fail the case.
    EXPECT_NE(result.out.find("\n{ \"type\": \"test\", \"event\": \"timeout\", \"name\": "
                              "\"integration_sleeps\" }\n"),
              std::string::npos)
        << result.out;
}

// With `--list` the JUnit format prints plain text rather than XML, so a listing row with format
// "junit" in the scenario table would fail the schema test.
TEST(MachineReports, JunitListsInThePrettyForm) {
    const std::vector<std::string> filter = {"--list", "--exact", "bench::summing", "passes"};
    std::vector<std::string> junit = {"-Z", "unstable-options", "--format", "junit"};
    junit.insert(junit.end(), filter.begin(), filter.end());
    const e2e::outcome listed = e2e::run("sampler", junit, {{"VESK_TEST_DEVBUILD", "1"}});
    const e2e::outcome pretty = e2e::run("sampler", filter);
    EXPECT_EQ(listed.code, 0u);
    EXPECT_EQ(listed.out, pretty.out);
    EXPECT_EQ(listed.out, "bench::summing: benchmark\npasses: test\n\n1 test, 1 benchmark\n");
}

// A program from PATH, when the tests run natively (not under an emulator).
std::optional<std::string> host_tool(std::string_view name) {
    // The search below splits PATH at ':' and looks for the bare name, so it does not suit
    // programs that need a suffix. Callers skip their test when they get no path.
    if (!vesk_test::platform::exe_suffix().empty()) {
        return std::nullopt;
    }
    const auto path = vesk_test::platform::env_var("PATH");
    if (!path) {
        return std::nullopt;
    }
    std::size_t start = 0;
    while (start <= path->size()) {
        // `find` gives npos for the last entry, and `min` turns that into the end of the string.
        // For "/a:/b" the entries are [0,2) and [3,5); start then becomes 6, past the size of 5,
        // and the loop ends.
        const auto end = std::min(path->find(':', start), path->size());
        const std::string dir = path->substr(start, end - start);
        // Empty entries, as in "/a::/b", are passed over instead of being joined with the name.
        if (!dir.empty()) {
            const std::string candidate = vesk_test::platform::join_path(dir, name);
            if (vesk_test::platform::check_regular_file(candidate)) {
                return candidate;
            }
        }
        start = end + 1;
    }
    return std::nullopt;
}

vesk_test::platform::run_result run_tool(const std::string& program, std::vector<std::string> args,
                                         std::string input) {
    vesk_test::platform::command cmd;
    cmd.program = program;
    cmd.args = std::move(args);
    cmd.stdin_bytes = std::move(input);
    auto ran = vesk_test::platform::run_to_completion(cmd);
    if (!ran) {
        // A tool that cannot be run marks the test as failed here and yields a default result. The
        // fatal ASSERT macros cannot be used in a function that returns a value.
        ADD_FAILURE() << vesk_test::platform::debug_rendering(ran.err());
        return {};
    }
    return ran.value();
}

TEST(MachineReports, JunitDocumentsValidateAgainstTheSchema) {
    const auto xmllint = host_tool("xmllint");
    if (!xmllint) {
        GTEST_SKIP() << "xmllint is not installed";
    }
    // The schema sits one level above the golden directory.
    const std::string schema = std::string(VESK_GOLDEN_DIR) + "/../junit.xsd";
    for (const scenario& s : scenarios()) {
        if (s.format != "junit") {
            continue;
        }
        SCOPED_TRACE(s.golden);
        const e2e::outcome result = run_scenario(s);
        // The "-" makes xmllint read the document from standard input, where `run_tool` puts the
        // raw, unnormalised output.
        const auto checked = run_tool(*xmllint, {"--noout", "--schema", schema, "-"}, result.out);
        EXPECT_EQ(checked.exit_code, 0u) << checked.err << result.out;
    }
}

TEST(MachineReports, EveryJsonLineParses) {
    const auto python = host_tool("python3");
    if (!python) {
        GTEST_SKIP() << "python3 is not installed";
    }
    // Strict: one object per line, UTF-8, no NaN or Infinity.
    const std::string check =
        "import json, sys\n"
        "def no_constants(name): raise ValueError(name)\n"
        "for line in sys.stdin.buffer.read().decode('utf-8').split('\\n')[:-1]:\n"
        "    value = json.loads(line, parse_constant=no_constants)\n"
        "    assert isinstance(value, dict), line\n";
    for (const scenario& s : scenarios()) {
        if (s.format != "json") {
            continue;
        }
        SCOPED_TRACE(s.golden);
        const e2e::outcome result = run_scenario(s);
        ASSERT_FALSE(result.out.empty());
        // The script drops the piece after the last newline, so an unterminated final line would
        // go unparsed without this check. The emptiness check must come first, since `back()` on
        // an empty string is undefined.
        ASSERT_EQ(result.out.back(), '\n');
        const auto checked = run_tool(*python, {"-c", check}, result.out);
        EXPECT_EQ(checked.exit_code, 0u) << checked.err << result.out;
    }
}

// A process per case changes no byte of the reports.
TEST(MachineReports, MatchTheSameGoldenFilesWhenEachCaseRunsInAProcess) {
    for (const scenario& s : scenarios()) {
        SCOPED_TRACE(s.golden);
        // The setting is added to the scenario's own environment; the golden file and exit code
        // stay those of the run without it.
        const e2e::outcome result = run_scenario(s, {{"VESK_TEST_ISOLATE", "1"}});
        EXPECT_EQ(result.code, s.code) << result.err;
        EXPECT_EQ(normalised(result.out), e2e::golden(s.golden));
    }
}

}  // namespace
