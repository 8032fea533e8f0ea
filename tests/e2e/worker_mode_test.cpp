// Worker mode (VESK_TEST_ISOLATE=worker) on every platform: each way a case
// can end its worker fails that case alone, by name, while the cases running
// beside it are reported with their own results; and the setting's values.
#include <gtest/gtest.h>

#include "e2e/harness.hpp"
#include "e2e/worker_mode.hpp"

namespace {

using e2e::run;

TEST(WorkerEndings, EachEndingFailsItsCaseAloneAndTheCasesBesideItKeepTheirResults) {
    std::vector<e2e::worker_ending> rows = {
        {"ends_by_abort", "output before the abort\n", "note: " + e2e::abort_ending},
        {"ends_by_terminate", "output before terminate\n", "note: " + e2e::abort_ending},
        {"ends_by_exit_3", "", "note: exit status 3"},
        {"ends_at_time_limit", "", "note: timed out after 1s"},
    };
    for (const e2e::worker_ending& own : e2e::platform_worker_endings()) {
        rows.push_back(own);
    }
    for (const e2e::worker_ending& r : rows) {
        SCOPED_TRACE(r.name);
        const auto result =
            run("isolation_sample",
                {"--test-threads", "3", "--exact", r.name, "beside_passes", "beside_fails"},
                {{"VESK_TEST_ISOLATE", "worker"}, {"VESK_TEST_TIMEOUT", "1"}});
        EXPECT_EQ(result.code, 101u) << result.err;
        // Named in the list of failures: what the case printf'd reaches the
        // run's output as it comes, and may fall inside its result line.
        EXPECT_NE(result.out.find("\n    " + r.name + "\n"), std::string::npos) << result.out;
        const std::string culprit = e2e::section_of(result.out, r.name);
        EXPECT_EQ(culprit.substr(0, culprit.find_last_not_of('\n') + 1), r.printed + r.ending)
            << result.out;
        EXPECT_NE(result.out.find("\n    beside_fails\n"), std::string::npos) << result.out;
        const std::string beside = e2e::section_of(result.out, "beside_fails");
        EXPECT_EQ(beside.find("output of beside_fails\n"), 0u) << result.out;
        EXPECT_NE(beside.find("beside_fails failed on its own"), std::string::npos) << result.out;
        EXPECT_EQ(beside.find("note:"), beside.find("note: run with")) << result.out;
        // The one that passed is the third.
        EXPECT_NE(result.out.find("test result: FAILED. 1 passed; 2 failed;"), std::string::npos)
            << result.out;
    }
}

// The suite of the done-when: a segfault, an abort, an exit and a hang in one
// run, beside cases that pass and fail, with its CI document written.
TEST(WorkerEndings, ARunOfEveryEndingReportsEachCaseAndWritesItsReports) {
    e2e::scratch_dir scratch;
    const std::string document = scratch.file("report.xml");
    std::vector<std::string> args = {"--test-threads", "2",
                                     "--exact",        "ends_by_abort",
                                     "ends_by_exit_3", "ends_at_time_limit",
                                     "beside_passes",  "beside_fails",
                                     "passes"};
    for (const e2e::worker_ending& own : e2e::platform_worker_endings()) {
        args.push_back(own.name);
    }
    const auto result = run("isolation_sample", args,
                            {{"VESK_TEST_ISOLATE", "worker"},
                             {"VESK_TEST_TIMEOUT", "1"},
                             {"XML_OUTPUT_FILE", document}});
    EXPECT_EQ(result.code, 101u) << result.err;
    const std::size_t failed = 4 + e2e::platform_worker_endings().size();
    EXPECT_NE(
        result.out.find("test result: FAILED. 2 passed; " + std::to_string(failed) + " failed;"),
        std::string::npos)
        << result.out;
    const auto written = e2e::run_file_text(document);
    EXPECT_NE(written.find("<testsuite"), std::string::npos) << written;
    EXPECT_NE(written.find("exit status 3"), std::string::npos) << written;
}

// More cases end their processes at once than there are processes kept
// ready for them, each tried twice: the ones that take their places wait
// for a free one, and every case still comes back with its own result, in
// worker mode and with a process per case alike.
TEST(WorkerEndings, MoreEndingsAtOnceThanProcessesReadyStillReportEachCase) {
    std::vector<std::string> endings = {"ends_by_abort",        "ends_by_abort_after_printf",
                                        "ends_by_terminate",    "ends_by_exit_3",
                                        "ends_by_exit_minus_1", "ends_by_abort_mid_line"};
    for (const e2e::worker_ending& own : e2e::platform_worker_endings()) {
        endings.push_back(own.name);
    }
    std::vector<std::string> args = {"--test-threads", "3", "--exact", "beside_passes", "passes"};
    args.insert(args.end(), endings.begin(), endings.end());
    for (const char* isolate : {"worker", "case"}) {
        SCOPED_TRACE(isolate);
        const auto result = run("isolation_sample", args,
                                {{"VESK_TEST_ISOLATE", isolate}, {"VESK_TEST_RETRIES", "1"}});
        EXPECT_EQ(result.code, 101u) << result.err;
        // Named in the list of failures: in worker mode what a case printf'd
        // reaches the run's output as it comes, and may fall inside its
        // result line.
        for (const std::string& name : endings) {
            EXPECT_NE(result.out.find("\n    " + name + "\n"), std::string::npos) << name << "\n"
                                                                                  << result.out;
        }
        EXPECT_NE(result.out.find("test beside_passes ... ok\n"), std::string::npos) << result.out;
        EXPECT_NE(result.out.find("test passes ... ok\n"), std::string::npos) << result.out;
        EXPECT_NE(result.out.find("test result: FAILED. 2 passed; " +
                                  std::to_string(endings.size()) + " failed;"),
                  std::string::npos)
            << result.out;
    }
}

// With VESK_TEST_BACKTRACE set, a fault's frames follow what the case had
// printed, the faulting case's function first.
TEST(WorkerEndings, AFaultShowsItsFramesWithTheBacktraceSetting) {
    const std::vector<e2e::worker_ending> own = e2e::platform_worker_endings();
    if (own.empty()) {
        GTEST_SKIP() << "the sanitizer takes the fault";
    }
    const e2e::worker_ending& fault = own.back();
    const auto result = run("isolation_sample", {"--exact", fault.name, "passes"},
                            {{"VESK_TEST_ISOLATE", "worker"}, {"VESK_TEST_BACKTRACE", "1"}});
    EXPECT_EQ(result.code, 101u) << result.err;
    const std::string section = e2e::section_of(result.out, fault.name);
    EXPECT_EQ(section.find(fault.printed + "\nstack backtrace:\n  0: vesk_test_case_" + fault.name +
                           "()"),
              0u)
        << result.out;
    EXPECT_NE(section.find(fault.ending), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("test result: FAILED. 1 passed; 1 failed;"), std::string::npos)
        << result.out;
}

// Only the words it takes: anything else stops the run at its start.
TEST(WorkerSetting, AValueItDoesNotTakeStopsTheRunNamingTheValuesItTakes) {
    for (const char* value : {"false", "yes", "Case", "workers"}) {
        SCOPED_TRACE(value);
        const auto result =
            run("isolation_sample", {"--exact", "passes"}, {{"VESK_TEST_ISOLATE", value}});
        EXPECT_EQ(result.code, 101u);
        EXPECT_NE(result.err.find(std::string("VESK_TEST_ISOLATE is `") + value +
                                  "`, should be `worker`, `case` (or `1`), or `0` (or empty) "
                                  "for none."),
                  std::string::npos)
            << result.err;
        EXPECT_EQ(result.out.find("running"), std::string::npos) << result.out;
    }
}

// --force-run-in-process keeps cases in the runner's process in worker mode
// too: an abort takes the run down.
TEST(WorkerSetting, ForceRunInProcessKeepsCasesInTheRunnersProcess) {
    const auto forced = run("sampler",
                            {"-Z", "unstable-options", "--force-run-in-process", "--test-threads",
                             "1", "--exact", "aborts", "passes"},
                            {{"VESK_TEST_ISOLATE", "worker"}, {"VESK_TEST_DEVBUILD", "1"}});
    EXPECT_NE(forced.code, 0u) << forced.out;
    EXPECT_NE(forced.code, 101u) << forced.out;
}

}  // namespace
