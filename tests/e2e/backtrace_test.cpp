// Backtraces that name the author's code (VESK_TEST_BACKTRACE), for a failed
// check and for a crash, and the debugger stop at a failed check
// (VESK_TEST_BREAK), end to end through the diagnosis sample.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "e2e/harness.hpp"
#include "platform/process/process.hpp"
#include "platform/system/env.hpp"

namespace {

using e2e::env_list;

bool contains(const std::string& text, const std::string& piece) {
    return text.find(piece) != std::string::npos;
}

bool on_windows() {
    return vesk_test::platform::exe_suffix() == ".exe";
}

// The line (from 1) of the sample's backtrace.cpp that holds `marker`.
unsigned sample_line(const std::string& marker) {
    std::ifstream in(std::string(VESK_DIAGNOSIS_SAMPLE_DIR) + "/backtrace.cpp");
    std::string line;
    for (unsigned number = 1; std::getline(in, line); ++number) {
        if (contains(line, marker)) {
            return number;
        }
    }
    ADD_FAILURE() << "no " << marker;
    return 0;
}

// The "stack backtrace:" block of `text`, and the line number its first
// frame names (0 when none).
struct backtrace_block {
    std::string text;
    unsigned first_line = 0;
};

// What stays the same from build to build: a clone suffix of the compiler's
// goes, a path is cut to its file name and a line number or an offset is
// masked.
backtrace_block backtrace_of(const std::string& text) {
    backtrace_block block;
    const std::size_t start = text.find("stack backtrace:\n");
    if (start == std::string::npos) {
        return block;
    }
    static const std::regex frame("^  \\d+: .*$");
    static const std::regex clone(" \\[clone [^\\]]*\\]");
    static const std::regex place(" at (?:.*[/\\\\])?([^/\\\\:]+):(\\d+)$");
    static const std::regex offset("\\+0x[0-9a-f]+$");
    std::size_t at = start + std::string("stack backtrace:\n").size();
    block.text = "stack backtrace:\n";
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        std::string line = text.substr(at, end - at);
        if (!std::regex_match(line, frame)) {
            break;
        }
        line = std::regex_replace(line, clone, "");
        std::smatch found;
        if (std::regex_search(line, found, place) && block.first_line == 0 &&
            block.text == "stack backtrace:\n") {
            block.first_line = static_cast<unsigned>(std::stoul(found[2]));
        }
        line = std::regex_replace(line, place, " at $1:LINE");
        line = std::regex_replace(line, offset, "+OFFSET");
        block.text += line + "\n";
        if (end == std::string::npos) {
            break;
        }
        at = end + 1;
    }
    return block;
}

std::string target_golden(const std::string& name) {
    return e2e::golden(name + (on_windows() ? "_windows.txt" : "_linux.txt"));
}

TEST(Backtrace, NamesTheAuthorsFunctionsFirstWithTheirLinesWhereTheBuildHasThem) {
    const struct {
        const char* name;
        const char* test;
        env_list more;
        const char* golden;
        const char* marker;
    } cases[] = {
        {"failed check", "fails_in_helper", {}, "backtrace_check", "marker: failing check"},
        {"failed check, isolated",
         "fails_in_helper",
         {{"VESK_TEST_ISOLATE", "1"}},
         "backtrace_check",
         "marker: failing check"},
        {"crash", "crashes_in_helper", {}, "backtrace_crash", "marker: fault"},
        {"crash, a process per case",
         "crashes_in_helper",
         {{"VESK_TEST_ISOLATE", "case"}},
         "backtrace_crash",
         "marker: fault"},
        {"crash, in a worker",
         "crashes_in_helper",
         {{"VESK_TEST_ISOLATE", "worker"}},
         "backtrace_crash",
         "marker: fault"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        env_list env = c.more;
        env.emplace_back("VESK_TEST_BACKTRACE", "1");
        const auto result = e2e::run("diagnosis_sample", {"--exact", c.test}, env);
        EXPECT_NE(result.code, 0u);
        const backtrace_block block = backtrace_of(result.out + result.err);
        EXPECT_EQ(block.text, target_golden(c.golden)) << result.out << result.err;
        // Line information comes from addr2line, which a Windows run under
        // Wine does not find.
        if (!on_windows()) {
            EXPECT_EQ(block.first_line, sample_line(c.marker)) << result.out << result.err;
        }
        EXPECT_FALSE(contains(result.out + result.err, "VESK_TEST_BACKTRACE=1` environment"));
    }
}

TEST(Backtrace, AnAbortShowsItsFramesAndNoHintWhenTheSettingIsSet) {
    const struct {
        const char* value;
        bool frames;
    } cases[] = {{"1", true}, {"full", true}, {"0", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const auto result = e2e::run("diagnosis_sample", {"--exact", "aborts_in_helper"},
                                     {{"VESK_TEST_BACKTRACE", c.value}});
        EXPECT_NE(result.code, 0u);
        EXPECT_TRUE(contains(result.err, "the process was aborted\n")) << result.err;
        EXPECT_EQ(contains(result.err, "stack backtrace:\n"), c.frames) << result.err;
        EXPECT_EQ(contains(result.err, "author_function_that_aborts(bool)"), c.frames)
            << result.err;
        EXPECT_EQ(contains(result.err, "note: run with `VESK_TEST_BACKTRACE=1`"), !c.frames)
            << result.err;
    }
}

// ---- The debugger stop

TEST(DebuggerStop, AFailedCheckStopsAnAttachedDebuggerInTheChecksFrame) {
    if (on_windows() || !vesk_test::platform::run_to_completion(
                            vesk_test::platform::command{"gdb", {"--version"}, {}, {}, {}, {}})) {
        GTEST_SKIP() << "no gdb";
    }
    const struct {
        const char* test;
        const char* signal;
        const char* frame;
        const char* goes_on;
    } cases[] = {
        // The run goes on to its end, where gdb says how it exited (101, or
        // a sanitizer's own status: its leak check cannot run under a
        // debugger); gdb's notes may land inside the runner's lines, so no
        // line of the report is looked for.
        {"fails_in_helper", "received signal SIGTRAP", "author_helper_that_checks",
         "exited with code"},
        // A crash reaches the debugger before the runner's own handler.
        {"crashes_in_helper", "received signal SIGSEGV", "author_function_that_faults", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.test);
        vesk_test::platform::command gdb{"gdb", {}, {{"VESK_TEST_BREAK", "1"}}, {}, {}, {}};
        gdb.args = {"-nx",     "-batch", "-ex",      "run",    "-ex",
                    "bt",      "-ex",    "continue", "--args", e2e::bin_path("diagnosis_sample"),
                    "--exact", c.test};
        gdb.time_limit = std::chrono::seconds(120);
        const auto run = vesk_test::platform::run_to_completion(gdb);
        ASSERT_TRUE(run);
        const std::string out = run.value().out + run.value().err;
        const std::size_t stop = out.find(c.signal);
        ASSERT_NE(stop, std::string::npos) << out;
        // The innermost frame of the machine stack is the author's function:
        // nothing of the runner's reporting has run yet.
        const std::size_t backtrace = out.find("\n#0 ", stop);
        const std::size_t author = out.find(c.frame, backtrace);
        ASSERT_NE(author, std::string::npos) << out;
        for (const char* later : {"check_failed", "report_check_failure", "raise", "run_body"}) {
            const std::size_t found = out.find(later, backtrace);
            EXPECT_TRUE(found == std::string::npos || found > author) << later << "\n" << out;
        }
        EXPECT_TRUE(contains(out.substr(stop), c.goes_on)) << out;
    }
}

TEST(DebuggerStop, WithoutADebuggerNothingChangesAndABadValueStopsTheRun) {
    const auto plain = e2e::run("diagnosis_sample", {"--exact", "fails_in_helper"});
    const auto asked =
        e2e::run("diagnosis_sample", {"--exact", "fails_in_helper"}, {{"VESK_TEST_BREAK", "1"}});
    EXPECT_EQ(asked.code, 101u);
    EXPECT_EQ(e2e::normalise_durations(asked.out), e2e::normalise_durations(plain.out));
    for (const char* value : {"2", "yes", "", " 1"}) {
        SCOPED_TRACE(value);
        const auto result = e2e::run("diagnosis_sample", {"--exact", "fails_in_helper"},
                                     {{"VESK_TEST_BREAK", value}});
        EXPECT_EQ(result.code, 101u);
        EXPECT_EQ(result.out, "");
        EXPECT_TRUE(contains(
            result.err, std::string("VESK_TEST_BREAK is `") + value + "`, should be 0 or 1.\n"))
            << result.err;
    }
}

}  // namespace
