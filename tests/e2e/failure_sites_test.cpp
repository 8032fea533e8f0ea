// Failed checks where an exception cannot go, failures no case owns, golden
// names outside the golden directory, tables whose rows live elsewhere,
// values as a failed check shows them: end to end through the checks sample.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/harness.hpp"
#include "platform/files/fs.hpp"
#include "platform/system/env.hpp"

namespace {

using e2e::run;
using e2e::section_of;

// A plain, case-sensitive substring search. An empty part is found in any text, so a part must say
// something for the check to mean anything.
bool holds(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// A check that fails where an exception cannot go records its failure on the
// case, and the run goes on to its summary.
TEST(FailureSites, AFailureWhereNoExceptionMayGoFailsTheCaseAndTheRunGoesOn) {
    // Each row names one case and the fragments its section must hold. The fragments are looked up
    // separately, so their order in the section is not checked. A fragment from after the failed
    // check, such as `tear-down went on`, shows that the code went on past it.
    const struct {
        const char* name;
        std::vector<std::string> in_section;
    } sites[] = {
        {"site_fixture_tear_down",
         {"body ran\n", "check failed: left_open == 0\n", "tear-down found the store open\n",
          "tear-down went on\n"}},
        {"site_destructor_while_unwinding",
         {"the body failed first\n", "check failed: 1 + 1 == 3\n", "checked while unwinding\n"}},
        {"site_handed_thread_exception_checks",
         {"check failed: throws_nothing() throws\nnothing was thrown\n",
          "check failed: throws_runtime_error() throws std::logic_error\nthrown instead: "
          "std::runtime_error: empty port\n",
          "check failed: throws_runtime_error() throws nothing\nthrown: std::runtime_error: "
          "empty port\n",
          "worker reached 3\n"}},
    };
    for (const auto& site : sites) {
        // Each site gets a process of its own and is selected exactly, so the summary below can
        // only count one case.
        const auto result = run("checks_sample", {"--exact", site.name});
        EXPECT_EQ(result.code, 101u) << site.name << "\n" << result.out << result.err;
        EXPECT_TRUE(holds(result.out, "test " + std::string(site.name) + " ... FAILED\n"))
            << result.out << result.err;
        EXPECT_TRUE(holds(result.out, "test result: FAILED. 0 passed; 1 failed;")) << result.out;
        const std::string section = section_of(result.out, site.name);
        for (const std::string& part : site.in_section) {
            EXPECT_TRUE(holds(section, part)) << site.name << ": " << part << "\n" << section;
        }
        // A runtime such as libstdc++ prints `terminate called` when an exception leaves a
        // destructor or a thread's function. Finding the word here would mean that the failure was
        // thrown instead of recorded.
        EXPECT_FALSE(holds(result.err, "terminate")) << result.err;
    }
}

TEST(FailureSites, HandedWorkThatSkipsSkipsTheCase) {
    // A skip asked for on a handed thread must count as the case's own: the status stays 0 and the
    // reason stands on the result line.
    const auto result = run("checks_sample", {"--exact", "skip_in_handed_work"});
    EXPECT_EQ(result.code, 0u) << result.out << result.err;
    EXPECT_TRUE(holds(result.out, "test skip_in_handed_work ... ignored, no network here\n"))
        << result.out;
}

TEST(FailureSites, AThreadNoCaseWasHandedSaysSoAndFailsTheSummary) {
    // With a single case selected, the stray thread's failure appears in that case's section, with
    // the remark that no case was handed to the thread.
    const auto alone = run("checks_sample", {"--exact", "thread_not_handed_the_case"});
    EXPECT_TRUE(holds(section_of(alone.out, "thread_not_handed_the_case"),
                      "), which no case was handed to"))
        << alone.out;

    const e2e::scratch_dir scratch;
    const std::string xml = vesk_test::platform::join_path(scratch.path(), "report.xml");
    // With two cases side by side the failure is pinned on neither. Both pass, and the failure
    // gets an entry of its own, which is why the summary reads 2 passed and 1 failed and the
    // status is 101.
    const auto two = run("checks_sample", {"--test-threads", "2", "two_running"},
                         {{"XML_OUTPUT_FILE", xml}});
    EXPECT_EQ(two.code, 101u) << two.out << two.err;
    EXPECT_FALSE(holds(two.out, "test result: ok.")) << two.out;
    EXPECT_TRUE(holds(two.out, "test result: FAILED. 2 passed; 1 failed;")) << two.out;
    const std::string section = section_of(two.out, "[threads no case was handed]");
    EXPECT_TRUE(holds(section, "check failed: 2 + 2 == 5\n")) << two.out;
    EXPECT_TRUE(holds(two.out, "failures:\n    [threads no case was handed]\n")) << two.out;
    const auto document = vesk_test::platform::read_file(xml);
    ASSERT_TRUE(document) << two.err;
    EXPECT_TRUE(holds(document.value(), "[threads no case was handed]")) << document.value();
    // The CI document has to count the failure as well. This looks for the zero count anywhere in
    // the text, so no element may claim that it had no failures.
    EXPECT_FALSE(holds(document.value(), "failures=\"0\"")) << document.value();
}

// Each refused name fails the case naming the name and why; with updating on,
// nothing is written anywhere.
TEST(FailureSites, GoldenNamesOutsideTheGoldenDirectoryAreRefused) {
    // Each row pairs a name with the reason expected for it. Both kinds of slash separate parts,
    // on every system. `C:\x.txt` is refused for its colon, not as a root. Device names match in
    // any letter case and with an extension, as `Com1.log` and `conout$.txt` show.
    const struct {
        const char* name;
        const char* why;
    } names[] = {
        {"../../x.txt", "it has a `..` part"},
        {"a/../../x.txt", "it has a `..` part"},
        {"a\\..\\x.txt", "it has a `..` part"},
        {"/etc/x.txt", "it starts at a root"},
        {"\\x.txt", "it starts at a root"},
        {"C:\\x.txt", "it holds `:`, which names a drive or a stream"},
        {"c:x.txt", "it holds `:`, which names a drive or a stream"},
        {"aux.txt", "`aux.txt` is a device name on Windows"},
        {"sub/NUL", "`NUL` is a device name on Windows"},
        {"Com1.log", "`Com1.log` is a device name on Windows"},
        {"lpt9", "`lpt9` is a device name on Windows"},
        {"conout$.txt", "`conout$.txt` is a device name on Windows"},
        {"", "it is empty"},
    };
    const e2e::scratch_dir scratch;
    // The golden directory lies three levels down so that a name climbing out still lands in the
    // scratch tree: `../../x.txt` would become a/x.txt, and the count below would see it.
    const std::string golden = vesk_test::platform::join_path(scratch.path(), "a/b/golden");
    ASSERT_TRUE(vesk_test::platform::create_dir_all(golden));
    for (const auto& n : names) {
        // Updating is on, so a name that slipped through could be written as a new golden file.
        // The refusal must therefore come before any write.
        const auto result = run("checks_sample", {"--exact", "golden_named_by_environment"},
                                {{"VESK_TEST_GOLDEN_DIR", golden},
                                 {"VESK_TEST_UPDATE_GOLDENS", "1"},
                                 {"CHECKS_SAMPLE_GOLDEN_NAME", n.name}});
        EXPECT_EQ(result.code, 101u) << n.name << "\n" << result.out;
        EXPECT_TRUE(holds(result.out, "): not a golden name: " + std::string(n.why) +
                                          "; a golden name is a relative path inside the "
                                          "golden directory\n"))
            << n.name << "\n"
            << result.out;
        // The walk below sees only the scratch tree, so for rooted names such as `/etc/x.txt` this
        // check has to stand in for it.
        EXPECT_FALSE(holds(result.err, "golden file written")) << result.err;
    }
    std::size_t entries = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(
             vesk_test::platform::to_path(scratch.path()))) {
        (void)entry;
        ++entries;
    }
    EXPECT_EQ(entries, 3u);  // a, a/b, a/b/golden: nothing written

    // The rule must not refuse too much: a leading `.` part is fine, and `aux-list` only begins
    // like a device name. This run comes after the count, so a file it writes cannot disturb the
    // three entries.
    const auto inside = run("checks_sample", {"--exact", "golden_named_by_environment"},
                            {{"VESK_TEST_GOLDEN_DIR", golden},
                             {"VESK_TEST_UPDATE_GOLDENS", "1"},
                             {"CHECKS_SAMPLE_GOLDEN_NAME", "./names/aux-list.txt"}});
    EXPECT_EQ(inside.code, 0u) << inside.out << inside.err;
}

TEST(FailureSites, TableRowsFromAnotherSourceFileAreReadWhenTheRunStarts) {
    // Listing runs no case body, so the rows must already have been read when the names are
    // printed. The two lines are matched as one text, which also fixes their order.
    const auto listed = run("checks_sample", {"--list", "far_table"});
    EXPECT_EQ(listed.code, 0u) << listed.err;
    EXPECT_TRUE(holds(listed.out, "far_table::one: test\nfar_table::two: test\n")) << listed.out;
}

TEST(FailureSites, FloatsShowShortestAndSeparatorsStayInTheExpression) {
    const auto result = run("checks_sample", {"--exact", "float_and_separators"});
    const std::string section = section_of(result.out, "float_and_separators");
    // The float shows as 0.1, not as the longer 0.100000001 that nine digits would give.
    EXPECT_TRUE(holds(section, "check failed: ratio == 0.2f\n  left: 0.1\n right: 0.2\n"))
        << section;
    // The expression keeps the separator as written in the source, 10'000, while the value prints
    // as 10000.
    EXPECT_TRUE(holds(section,
                      "check failed: count == 10'000\n  left: 3\n right: 10000\ncount is off\n"))
        << section;
}

TEST(FailureSites, AMessageFunctionRunsOnlyWhenItsCheckFails) {
    const auto result = run("checks_sample", {"--exact", "message_functions_run_only_on_failure"});
    EXPECT_EQ(result.code, 101u) << result.err;
    const std::string section = section_of(result.out, "message_functions_run_only_on_failure");
    // The sample reports how many message functions ran. One call means that the passing checks
    // left theirs alone.
    EXPECT_TRUE(holds(section, "message functions called: 1\n")) << section;
    // The function's text is the message; the expression's text stops before it.
    EXPECT_TRUE(holds(section, "check failed: present.size() == 4\n  left: 5\n right: 4\n"
                               "present is alarm, of 5 letters\n"))
        << section;
}

}  // namespace

namespace {

// The section shows the exception's text first, then a line that repeats it behind the type's
// name.
TEST(FailureSites, AnEscapedStandardExceptionIsNamedWithItsType) {
    const auto result = run("structure_sample", {"--exact", "escaping_standard_exception"});
    EXPECT_EQ(result.code, 101u);
    EXPECT_TRUE(holds(section_of(result.out, "escaping_standard_exception"),
                      "the clock broke\nan exception escaped the case: std::runtime_error: the "
                      "clock broke\n"))
        << result.out;
}

}  // namespace

namespace {

TEST(RunningPrograms, AProgramFromPathRunsAndTheCaseTimeoutLimitsIt) {
#if defined(_WIN32)
    // The skip returns from the test at once, so on Windows the rest is compiled but not run.
    GTEST_SKIP() << "the sample programs are POSIX ones";
#endif
    const auto found = run("checks_sample", {"--exact", "program_from_path"});
    EXPECT_EQ(found.code, 0u) << found.out << found.err;
    // The case is an ignored one, hence `--ignored`, and its time limit comes from the
    // environment. The limit has to reach the program the case is waiting for.
    const auto limited =
        run("checks_sample", {"--ignored", "--exact", "program_past_the_case_timeout"},
            {{"VESK_TEST_TIMEOUT", "1"}});
    EXPECT_EQ(limited.code, 101u) << limited.out;
    EXPECT_TRUE(holds(section_of(limited.out, "program_past_the_case_timeout"),
                      "sleep timed out: TimedOut: "))
        << limited.out;
    // The failure must read as a program that ran too long, not as one that could not be started.
    EXPECT_FALSE(holds(limited.out, "spawn sleep")) << limited.out;
}

}  // namespace
