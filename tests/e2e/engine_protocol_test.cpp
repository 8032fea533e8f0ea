// The test-engine protocol end to end: sharding, the shard status file, the
// JUnit file and the premature-exit file, on the sampler executable.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <regex>

#include "e2e/harness.hpp"
#include "platform/files/fs.hpp"
#include "platform/system/env.hpp"

namespace {

using e2e::run;

#ifdef _WIN32
// The exit code with which the C runtime's abort ends a process on Windows.
constexpr std::uint32_t abnormal_status = 3;
#else
// A death by signal is reported as 128 plus the signal number; SIGABRT is 6, so 134.
constexpr std::uint32_t abnormal_status = 128 + 6;
#endif

// One thread keeps the report in run order, which the comparisons with `cases_run` depend on.
const std::vector<std::string> sequential = {"--test-threads", "1"};

// The first list is taken by value, so appending leaves the shared `sequential` unchanged.
std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// Both values are texts, so that a row can also pass malformed ones such as `3 ` or `one`.
e2e::env_list shard_env(const std::string& total, const std::string& index) {
    return {{"TEST_TOTAL_SHARDS", total}, {"TEST_SHARD_INDEX", index}};
}

// Names of the cases a pretty report shows as run, in report order.
std::vector<std::string> cases_run(const std::string& out) {
    // For "test many::case_001 ... ok" the second group is `many::case_001`. The verdict may be
    // any word, so an ignored case is listed too, while "test result: ok. 1 passed" has no " ... "
    // and is passed over. A match stops before the line's end, which leaves the newline that the
    // next match needs.
    static const std::regex line("(^|\n)test (.*) \\.\\.\\. [a-zA-Z]+");
    std::vector<std::string> names;
    for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator();
         ++it) {
        names.push_back((*it)[2]);
    }
    return names;
}

struct summary_counts {
    std::size_t passed = 0;
    std::size_t filtered_out = 0;
};

summary_counts summary_of(const std::string& out) {
    // Just the passed and filtered-out figures are captured, as groups 1 and 2; the ones between
    // must be present but are not kept.
    static const std::regex summary(
        "test result: [a-zA-Z]+\\. ([0-9]+) passed; [0-9]+ failed; [0-9]+ ignored; [0-9]+ "
        "measured; "
        "([0-9]+) filtered out;");
    std::smatch match;
    if (!std::regex_search(out, match, summary)) {
        // A missing summary fails the test but does not end it: the caller goes on with zero
        // counts.
        ADD_FAILURE() << "no summary in: " << out;
        return {};
    }
    return {std::stoul(match[1]), std::stoul(match[2])};
}

// Three digits with leading zeros, 7 giving `many::case_007`, so that sorting the names as text
// also sorts them by number up to 999. The 14 characters fit the buffer easily.
std::string many(int n) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "many::case_%03d", n);
    return buffer;
}

std::vector<std::string> directory_entries(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry :
         std::filesystem::directory_iterator(vesk_test::platform::to_path(dir))) {
        names.push_back(vesk_test::platform::from_path(entry.path().filename()));
    }
    // Directory iteration has no fixed order; sorting lets callers compare with a literal list.
    std::sort(names.begin(), names.end());
    return names;
}

bool exists(const std::string& path) {
    return std::filesystem::exists(vesk_test::platform::to_path(path));
}

// One shard of a selection: the arguments that select, the shard, and the
// cases that shard must run, in order.
struct shard_row {
    const char* title;
    std::vector<std::string> args;
    // The total and the index are handed over exactly as written, which is how the row with `+03`
    // and `01` tests the parsing.
    std::string total;
    std::string index;
    std::vector<std::string> expected;
};

class Sharding : public testing::TestWithParam<shard_row> {};

TEST_P(Sharding, RunsItsShareOfTheSelectionAndCountsTheRestAsFilteredOut) {
    const shard_row& row = GetParam();
    const auto args = with(sequential, row.args);
    // The run without shard variables gives the baseline: how many cases the arguments select and
    // how many they filter out by themselves.
    const auto unsharded = run("sampler", args);
    const summary_counts all = summary_of(unsharded.out);
    const auto sharded = run("sampler", args, shard_env(row.total, row.index));
    EXPECT_EQ(sharded.code, 0u) << sharded.err;
    EXPECT_EQ(cases_run(sharded.out), row.expected) << sharded.out;
    // The text stops at "test" so that it fits both "1 test" and "4 tests".
    EXPECT_NE(sharded.out.find("\nrunning " + std::to_string(row.expected.size()) + " test"),
              std::string::npos)
        << sharded.out;
    const summary_counts part = summary_of(sharded.out);
    EXPECT_EQ(part.passed, row.expected.size());
    // Cases of the other shards join those the filters removed. In FirstOfThree the selection has
    // 10 cases and the shard runs 4, so the count must be 6 above the baseline.
    EXPECT_EQ(part.filtered_out, all.filtered_out + all.passed - row.expected.size());
}

// A case belongs to the shard whose index equals its position, counted from 0, modulo the total.
// In AfterFilterAndSkip the list is 10 to 14 and 16 to 19; index 1 of 3 takes positions 1, 4 and
// 7, which are cases 11, 14 and 18. A shard with no position in the list, such as index 11 of 12
// over ten cases, runs nothing and still succeeds.
INSTANTIATE_TEST_SUITE_P(
    TotalsAndIndexes, Sharding,
    testing::Values(
        shard_row{"OneShardRunsAll",
                  {"many::case_00"},
                  "1",
                  "0",
                  {many(0), many(1), many(2), many(3), many(4), many(5), many(6), many(7), many(8),
                   many(9)}},
        shard_row{
            "FirstOfThree", {"many::case_00"}, "3", "0", {many(0), many(3), many(6), many(9)}},
        shard_row{"SecondOfThree", {"many::case_00"}, "3", "1", {many(1), many(4), many(7)}},
        shard_row{"LastOfThree", {"many::case_00"}, "3", "2", {many(2), many(5), many(8)}},
        shard_row{"LastOfFour", {"many::case_00"}, "4", "3", {many(3), many(7)}},
        shard_row{"OneCaseEach", {"many::case_00"}, "10", "9", {many(9)}},
        shard_row{"MoreShardsThanCases", {"many::case_00"}, "12", "11", {}},
        shard_row{
            "PlusSignAndLeadingZeros", {"many::case_00"}, "+03", "01", {many(1), many(4), many(7)}},
        // Positions count in the selected list: filters, skips, --exact and
        // the ignored mode choose first.
        shard_row{"AfterFilterAndSkip",
                  {"many::case_01", "--skip", "many::case_015"},
                  "3",
                  "1",
                  {many(11), many(14), many(18)}},
        shard_row{"AfterExact",
                  {"--exact", many(20), many(21), many(22), many(23), many(24)},
                  "2",
                  "1",
                  {many(21), many(23)}},
        shard_row{
            "AfterIgnoredMode", {"--ignored", "ignored::"}, "2", "1", {"ignored::with_message"}}),
    [](const testing::TestParamInfo<shard_row>& param) { return param.param.title; });

TEST(Sharding, EveryCaseRunsInExactlyOneShard) {
    std::vector<std::string> seen;
    for (const char* index : {"0", "1", "2"}) {
        const auto shard =
            run("sampler", with(sequential, {"many::case_0"}), shard_env("3", index));
        EXPECT_EQ(shard.code, 0u);
        const auto names = cases_run(shard.out);
        seen.insert(seen.end(), names.begin(), names.end());
    }
    // The three shards arrive one after another, so their names are interleaved only by sorting.
    // Duplicates are kept on purpose: a case run by two shards makes the list longer than the
    // expected 100, and a case run by none makes it shorter.
    std::sort(seen.begin(), seen.end());
    std::vector<std::string> expected;
    for (int n = 0; n < 100; ++n) {
        expected.push_back(many(n));
    }
    EXPECT_EQ(seen, expected);
}

// The largest total there is: the step to the next position would wrap
// around, and each shard still runs its one case once.
TEST(Sharding, TheLargestTotalRunsEachCaseOfItsShareOnce) {
    // This is 2^64 - 1. From position 1 the next one would be 1 + (2^64 - 1), which wraps to 0 in
    // 64 bits, and from position 2 it would wrap to 1; a loop that trusted the sum would go back
    // into the list.
    const std::string largest = "18446744073709551615";
    for (const int index : {0, 1, 2}) {
        const auto shard = run("sampler", with(sequential, {"many::case_0"}),
                               shard_env(largest, std::to_string(index)));
        EXPECT_EQ(shard.code, 0u) << shard.out << shard.err;
        EXPECT_EQ(cases_run(shard.out), std::vector<std::string>{many(index)}) << index;
    }
    // The highest index this total allows lies far beyond the 100 cases: a valid setting with an
    // empty share, not an error.
    const auto last = run("sampler", with(sequential, {"many::case_0"}),
                          shard_env(largest, "18446744073709551614"));
    EXPECT_EQ(last.code, 0u) << last.out << last.err;
    EXPECT_EQ(cases_run(last.out), std::vector<std::string>{});
}

TEST(Sharding, ShuffleOrdersOnlyTheShardsOwnCases) {
    // Passed together with -Zunstable-options wherever these tests use shuffling or the json and
    // junit formats.
    const e2e::env_list unstable = {{"VESK_TEST_DEVBUILD", "1"}};
    const std::vector<std::string> shuffled = {"-Zunstable-options", "--shuffle-seed", "7",
                                               "--test-threads", "1"};
    auto env = shard_env("4", "2");
    env.insert(env.end(), unstable.begin(), unstable.end());
    const auto sharded = run("sampler", with(shuffled, {"many::case_0"}), env);
    EXPECT_EQ(sharded.code, 0u) << sharded.err;
    // The same seed orders the same names the same way, so the shard's cases
    // chosen by name must come out in the shard's order.
    std::vector<std::string> own = {"--exact"};
    // The share of index 2 of 4, by name: 2, 6, 10 and so on up to 98, which makes the 25 cases
    // checked below.
    for (int n = 2; n < 100; n += 4) {
        own.push_back(many(n));
    }
    // This run gets no shard variables; the names alone select the same cases. Equal orders show
    // that the shard is cut out before the shuffle, since shuffling all 100 first would put other
    // cases into it.
    const auto alone = run("sampler", with(shuffled, own), unstable);
    const auto order = cases_run(sharded.out);
    EXPECT_EQ(order, cases_run(alone.out));
    EXPECT_EQ(order.size(), 25u);
    // Two runs that both ignored the seed would agree as well; an order that is not sorted rules
    // that out.
    EXPECT_FALSE(std::is_sorted(order.begin(), order.end())) << sharded.out;
}

TEST(Sharding, JsonCountsTheOtherShardsAsFilteredOut) {
    // Three cases are selected and this is the last of three shards, so one case is left to it.
    // The exit code is 0 because `fails` belongs to another shard.
    const e2e::env_list env = {
        {"TEST_TOTAL_SHARDS", "3"}, {"TEST_SHARD_INDEX", "2"}, {"VESK_TEST_DEVBUILD", "1"}};
    const auto result = run("sampler",
                            with(sequential, {"-Zunstable-options", "--format", "json", "--exact",
                                              "passes", "fails", "prints_and_passes"}),
                            env);
    EXPECT_EQ(result.code, 0u) << result.out;
    EXPECT_NE(
        result.out.find("{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": 1 }\n"),
        std::string::npos)
        << result.out;
    // The piece ends before the filtered-out figure, which depends on how many cases the sampler
    // holds.
    EXPECT_NE(result.out.find("\"passed\": 1, \"failed\": 0, \"ignored\": 0, \"measured\": 0, "
                              "\"filtered_out\": "),
              std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("\"name\": \"prints_and_passes\""), std::string::npos);
    // The quotes on both sides matter: without them `prints_and_passes` would match too.
    EXPECT_EQ(result.out.find("\"name\": \"passes\""), std::string::npos) << result.out;
}

TEST(Sharding, ListingShowsEveryCaseWhateverTheShardVariables) {
    const auto plain = run("sampler", {"--list", "many::case_00"});
    // The second setting, total 0, would stop a run at its start; a listing must neither reject it
    // nor print a warning.
    for (const auto& env : {shard_env("3", "1"), shard_env("0", "5")}) {
        const auto listed = run("sampler", {"--list", "many::case_00"}, env);
        EXPECT_EQ(listed.code, 0u);
        EXPECT_EQ(listed.out, plain.out);
        EXPECT_EQ(listed.err, "");
    }
}

// Shard variables that stop the run: which variable the message names, and what it says.
struct bad_shard_row {
    const char* title;
    e2e::env_list env;
    // The whole message line, without its newlines; the test looks for it with a newline on either
    // side, so extra words on the line fail.
    std::string message;
};

class BadShardSetting : public testing::TestWithParam<bad_shard_row> {};

TEST_P(BadShardSetting, StopsTheRunAtItsStartNamingTheVariable) {
    e2e::scratch_dir dir;
    auto env = GetParam().env;
    // The three output files are asked for so that the test can show that none of them is left
    // behind when the setting is refused.
    env.emplace_back("TEST_SHARD_STATUS_FILE", dir.file("status"));
    env.emplace_back("TEST_PREMATURE_EXIT_FILE", dir.file("premature"));
    env.emplace_back("XML_OUTPUT_FILE", dir.file("test.xml"));
    const auto result = run("sampler", {"--exact", "passes"}, env);
    EXPECT_EQ(result.code, 101u);
    EXPECT_EQ(result.out, "");
    // The text ends at "at " because the source position that follows is not part of the check.
    EXPECT_NE(result.err.find("\nthread 'main' (1) failed at "), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("\n" + GetParam().message + "\n"), std::string::npos) << result.err;
    // An empty directory means that no status file claims shard support and no premature-exit file
    // remains after the refusal.
    EXPECT_EQ(directory_entries(dir.path()), std::vector<std::string>{});
}

// The rows sit at the edges of the accepted values. 18446744073709551616 is 2^64, one more than
// the largest total; index 3 of 3 is one past the last valid index, 2. A leading plus sign is
// accepted elsewhere, but a minus sign or a trailing space is not. Either variable without the
// other is refused, even when its own value is fine.
INSTANTIATE_TEST_SUITE_P(
    Sharding, BadShardSetting,
    testing::Values(
        bad_shard_row{"ZeroTotal", shard_env("0", "0"),
                      "TEST_TOTAL_SHARDS is `0`, should be a positive integer."},
        bad_shard_row{"EmptyTotal", shard_env("", "0"),
                      "TEST_TOTAL_SHARDS is ``, should be a positive integer."},
        bad_shard_row{"NegativeTotal", shard_env("-3", "0"),
                      "TEST_TOTAL_SHARDS is `-3`, should be a positive integer."},
        bad_shard_row{"TotalTooLarge", shard_env("18446744073709551616", "0"),
                      "TEST_TOTAL_SHARDS is `18446744073709551616`, should be a positive integer."},
        bad_shard_row{"TotalWithSpace", shard_env("3 ", "0"),
                      "TEST_TOTAL_SHARDS is `3 `, should be a positive integer."},
        bad_shard_row{"IndexEqualsTotal", shard_env("3", "3"),
                      "TEST_SHARD_INDEX is `3`, should be an integer below TEST_TOTAL_SHARDS (3)."},
        bad_shard_row{
            "NegativeIndex", shard_env("3", "-1"),
            "TEST_SHARD_INDEX is `-1`, should be an integer below TEST_TOTAL_SHARDS (3)."},
        bad_shard_row{
            "IndexNotANumber", shard_env("3", "one"),
            "TEST_SHARD_INDEX is `one`, should be an integer below TEST_TOTAL_SHARDS (3)."},
        bad_shard_row{"IndexWithoutTotal",
                      {{"TEST_SHARD_INDEX", "0"}},
                      "TEST_SHARD_INDEX is `0`, but TEST_TOTAL_SHARDS is not set."},
        bad_shard_row{"TotalWithoutIndex",
                      {{"TEST_TOTAL_SHARDS", "3"}},
                      "TEST_TOTAL_SHARDS is `3`, but TEST_SHARD_INDEX is not set."}),
    [](const testing::TestParamInfo<bad_shard_row>& param) { return param.param.title; });

TEST(ShardStatusFile, IsCreatedAtTheStartAndAnExistingOneKeepsItsContent) {
    e2e::scratch_dir dir;
    const std::string status = dir.file("status");
    const auto created =
        run("sampler", {"--exact", "passes"}, {{"TEST_SHARD_STATUS_FILE", status}});
    EXPECT_EQ(created.code, 0u);
    EXPECT_EQ(vesk_test::platform::read_file(status).value(), "");
    // With content in place, a run that truncated or rewrote the file would show; an empty file
    // could not tell the difference.
    ASSERT_TRUE(vesk_test::platform::write_file(status, "kept").ok());
    // `fails` is the one selected case, so it has position 0 and falls to shard 0 of 2: the
    // content is checked after a sharded run that fails.
    const auto touched = run("sampler", {"--exact", "fails"},
                             {{"TEST_SHARD_STATUS_FILE", status},
                              {"TEST_TOTAL_SHARDS", "2"},
                              {"TEST_SHARD_INDEX", "0"}});
    EXPECT_EQ(touched.code, 101u);
    EXPECT_EQ(vesk_test::platform::read_file(status).value(), "kept");
}

TEST(ShardStatusFile, ThatCannotBeCreatedStopsTheRunNamingThePath) {
    e2e::scratch_dir dir;
    // The parent directory does not exist, so the file cannot be opened for creation.
    const std::string status = dir.file("missing") + "/status";
    const auto result = run("sampler", {"--exact", "passes"}, {{"TEST_SHARD_STATUS_FILE", status}});
    EXPECT_EQ(result.code, 101u);
    // No report has begun: the status file is dealt with before the first line of output.
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err.rfind("error: cannot create the shard status file: ", 0), 0u)
        << result.err;
    EXPECT_NE(result.err.find("status"), std::string::npos) << result.err;
}

TEST(JunitFile, HoldsTheBytesTheJunitFormatPrintsForAFailingShard) {
    e2e::scratch_dir dir;
    const std::string xml = dir.file("test.xml");
    // Of these three, shard 0 of 3 gets `fails` alone, so every count below is 1 or 0 and the
    // other two names must not appear.
    const auto args = with(sequential, {"--exact", "fails", "passes", "prints_and_passes"});
    auto env = shard_env("3", "0");
    env.emplace_back("XML_OUTPUT_FILE", xml);
    const auto pretty = run("sampler", args, env);
    EXPECT_EQ(pretty.code, 101u);
    EXPECT_EQ(cases_run(pretty.out), std::vector<std::string>{"fails"});
    EXPECT_NE(pretty.out.find("\nfailures:\n"), std::string::npos) << pretty.out;
    const std::string document = vesk_test::platform::read_file(xml).value();
    // The second run has the same shard but no XML_OUTPUT_FILE, so the document read above stays
    // that of the first run.
    auto junit_env = shard_env("3", "0");
    junit_env.emplace_back("VESK_TEST_DEVBUILD", "1");
    const auto printed =
        run("sampler", with(args, {"-Zunstable-options", "--format", "junit"}), junit_env);
    EXPECT_EQ(printed.code, 101u);
    // The file is the CI document; standard output keeps the junit format's bytes.
    EXPECT_NE(printed.out.find("failures=\"1\" tests=\"1\" skipped=\"0\" >"), std::string::npos)
        << printed.out;
    // The two forms can be told apart by their counts: the file has an errors attribute and puts
    // tests first, while standard output puts failures first.
    EXPECT_NE(document.find("tests=\"1\" failures=\"1\" errors=\"0\" skipped=\"0\""),
              std::string::npos)
        << document;
    EXPECT_NE(document.find("<failure message=\"deliberate failure\" type=\"assert\">"),
              std::string::npos)
        << document;
    EXPECT_NE(document.find("deliberate failure"), std::string::npos) << document;
    EXPECT_EQ(document.find("prints_and_passes"), std::string::npos) << document;
    // The exact listing also shows that no temporary file stays beside the document.
    EXPECT_EQ(directory_entries(dir.path()), std::vector<std::string>{"test.xml"});
}

TEST(JunitFile, MatchesStandardOutputUnderTheJunitFormatAndReplacesAnOldFile) {
    e2e::scratch_dir dir;
    const std::string xml = dir.file("test.xml");
    // Longer than the new document, so that a write over it would leave a tail.
    ASSERT_TRUE(vesk_test::platform::write_file(xml, std::string(5000, 'x')).ok());
    const auto result =
        run("sampler",
            with(sequential, {"-Zunstable-options", "--show-output", "--format", "junit", "--exact",
                              "passes", "prints_and_passes", "ignored::plain"}),
            {{"XML_OUTPUT_FILE", xml}, {"VESK_TEST_DEVBUILD", "1"}});
    EXPECT_EQ(result.code, 0u) << result.err;
    const std::string document = vesk_test::platform::read_file(xml).value();
    // Four x in a row can only come from the old content, so this finds a tail left by a shorter
    // write.
    EXPECT_EQ(document.find("xxxx"), std::string::npos) << document;
    EXPECT_NE(document.find("<system-out>hello from a passing case\n</system-out>"),
              std::string::npos)
        << document;
    // The same captured output has to appear in both places: writing the file does not take it
    // away from standard output.
    EXPECT_NE(result.out.find("hello from a passing case"), std::string::npos) << result.out;
    EXPECT_EQ(directory_entries(dir.path()), std::vector<std::string>{"test.xml"});
}

// A file name at the length limit of common file systems (255 bytes) less
// one: the temporary file beside it has a short name of its own.
TEST(JunitFile, TakesANameNearTheLengthLimit) {
    e2e::scratch_dir dir;
    // 250 + 4 = 254 bytes. A temporary name made by adding two or more characters to this one
    // would pass 255 and could not be created.
    const std::string name = std::string(250, 'j') + ".xml";
    const std::string xml = dir.file(name);
    const auto result =
        run("sampler", with(sequential, {"--exact", "passes"}), {{"XML_OUTPUT_FILE", xml}});
    EXPECT_EQ(result.code, 0u) << result.err;
    EXPECT_EQ(result.err, "");
    const auto document = vesk_test::platform::read_file(xml);
    ASSERT_TRUE(document.ok());
    EXPECT_NE(document.value().find("<testsuites"), std::string::npos) << document.value();
    EXPECT_EQ(directory_entries(dir.path()), std::vector<std::string>{name});
}

class UnwritableJunitFile : public testing::TestWithParam<const char*> {};

TEST_P(UnwritableJunitFile, IsAnErrorNamingThePathAfterACompleteReport) {
    e2e::scratch_dir dir;
    // A directory stands where the document should go, so the write fails whatever rights the user
    // has.
    ASSERT_TRUE(vesk_test::platform::create_dir_all(dir.file("a_directory")).ok());
    const std::string xml = dir.file(GetParam());
    const std::string premature = dir.file("premature");
    const auto result = run("sampler", with(sequential, {"--exact", "passes"}),
                            {{"XML_OUTPUT_FILE", xml}, {"TEST_PREMATURE_EXIT_FILE", premature}});
    // The case passes and the report says ok, yet the exit code is that of a failure: a lost
    // document must not look like success.
    EXPECT_EQ(result.code, 101u);
    EXPECT_NE(result.out.find("\ntest result: ok. 1 passed; 0 failed;"), std::string::npos)
        << result.out;
    // The blank line that closes the report must be there, so the write error comes after the full
    // report and does not cut it short.
    EXPECT_EQ(result.out.substr(result.out.size() - 2), "\n\n") << result.out;
    EXPECT_EQ(result.err.rfind("error: cannot write the JUnit file: ", 0), 0u) << result.err;
    EXPECT_NE(result.err.find(vesk_test::platform::file_name(xml)), std::string::npos)
        << result.err;
    // Neither a temporary file nor the premature-exit file is left: failing to write the document
    // is still an orderly end.
    EXPECT_EQ(directory_entries(dir.path()), std::vector<std::string>{"a_directory"});
    EXPECT_FALSE(exists(premature));
}

INSTANTIATE_TEST_SUITE_P(JunitFile, UnwritableJunitFile, testing::Values("a_directory"));

TEST(PrematureExitFile, IsRemovedAtEveryOrderlyEnd) {
    e2e::scratch_dir dir;
    const std::string premature = dir.file("premature");
    // One path serves all three runs. Each run is followed by a check that the file is gone, so a
    // leftover cannot come from an earlier run.
    const e2e::env_list env = {{"TEST_PREMATURE_EXIT_FILE", premature}};
    EXPECT_EQ(run("sampler", {"--exact", "passes"}, env).code, 0u);
    EXPECT_FALSE(exists(premature));
    EXPECT_EQ(run("sampler", {"--exact", "fails"}, env).code, 101u);
    EXPECT_FALSE(exists(premature));
    auto stopped_env = env;
    // A thread count of 0 is refused before any case runs, which covers the end by a bad setting
    // beside those by success and by failure.
    stopped_env.emplace_back("VESK_TEST_THREADS", "0");
    const auto stopped = run("sampler", {"--exact", "passes"}, stopped_env);
    EXPECT_EQ(stopped.code, 101u);
    EXPECT_NE(stopped.err.find("VESK_TEST_THREADS is `0`"), std::string::npos) << stopped.err;
    EXPECT_FALSE(exists(premature));
}

TEST(PrematureExitFile, StaysAndTheOldJunitFileIsIntactWhenTheProcessDies) {
    e2e::scratch_dir dir;
    const std::string premature = dir.file("premature");
    const std::string xml = dir.file("test.xml");
    // The old text makes the check below meaningful: a document naming `aborts` can only have been
    // written by this run.
    ASSERT_TRUE(vesk_test::platform::write_file(xml, "earlier document").ok());
    const auto result = run("sampler", with(sequential, {"--exact", "passes", "aborts"}),
                            {{"TEST_PREMATURE_EXIT_FILE", premature}, {"XML_OUTPUT_FILE", xml}});
    EXPECT_EQ(result.code, abnormal_status);
    // The abort skips the removal that an orderly end performs, and the file that remains tells
    // the caller that the run did not finish.
    EXPECT_TRUE(exists(premature));
    // The CI document is written all the same, the aborted case as an error.
    const std::string document = vesk_test::platform::read_file(xml).value();
    EXPECT_NE(document.find("<testcase name=\"aborts\" classname=\"sampler\""), std::string::npos)
        << document;
    EXPECT_NE(document.find("type=\"SIGABRT\">"), std::string::npos) << document;
    // Even on this path the document's temporary file must be gone; the two requested files are
    // all that remains.
    EXPECT_EQ(directory_entries(dir.path()), (std::vector<std::string>{"premature", "test.xml"}));
}

TEST(PrematureExitFile, ThatCannotBeCreatedStopsTheRunNamingThePath) {
    e2e::scratch_dir dir;
    // As with the status file, the missing parent directory makes creation fail, and the run stops
    // with nothing on standard output.
    const std::string premature = dir.file("missing") + "/premature";
    const auto result =
        run("sampler", {"--exact", "passes"}, {{"TEST_PREMATURE_EXIT_FILE", premature}});
    EXPECT_EQ(result.code, 101u);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err.rfind("error: cannot create the premature exit file: ", 0), 0u)
        << result.err;
    EXPECT_NE(result.err.find("premature"), std::string::npos) << result.err;
}

}  // namespace
