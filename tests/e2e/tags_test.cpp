// Tags (vesk_test::tags, VESK_TEST_TAGS) and the list of the slowest cases
// (VESK_TEST_SLOWEST), end to end through the diagnosis sample.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "e2e/harness.hpp"

namespace {

using e2e::env_list;

// Plain substring search, so the backquotes, dots and brackets in the expected messages need no
// escaping.
bool contains(const std::string& text, const std::string& piece) {
    return text.find(piece) != std::string::npos;
}

// The names of the cases a pretty report shows a result for, sorted.
std::vector<std::string> ran(const std::string& out) {
    // The match stops after the dots, leaving the line's end for the next match's leading newline,
    // so results on consecutive lines are all found. The outcome is not looked at: an ignored case
    // such as db_ignored counts as shown.
    static const std::regex line("(^|\n)test (\\S+) \\.\\.\\. ");
    std::vector<std::string> names;
    for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator();
         ++it) {
        names.push_back((*it)[2]);
    }
    // The expected lists below are alphabetical and do not depend on the order of the report.
    std::sort(names.begin(), names.end());
    return names;
}

// The count stays text. A report without a summary gives an empty string, which equals no expected
// count, so the row fails instead of reading a missing match.
std::string filtered_out(const std::string& out) {
    std::smatch found;
    static const std::regex summary("; ([0-9]+) filtered out;");
    return std::regex_search(out, found, summary) ? found[1].str() : "";
}

// In each row the expected names and the filtered count add up to 15, the sample's cases: `db`
// shows 5 and filters 10, `db,slow` shows 1 and filters 14. Cases left out by tags, by name
// filters and by sharding all go into that one count, so a case added to the sample changes every
// row. In the shard row the five db cases are numbered from 0 and shard 1 takes numbers 1 and 3,
// db_migration and db_rows::first.
TEST(Tags, SelectKeepsEveryTagAndLeavesOutTheExcludedOnesAlongsideFiltersAndShards) {
    const struct {
        const char* tags;
        std::vector<std::string> args;
        env_list more;
        std::vector<std::string> expected;
        const char* filtered;
    } cases[] = {
        {"db",
         {},
         {},
         {"db_ignored", "db_migration", "db_query", "db_rows::first", "db_rows::second"},
         "10"},
        {"db,slow", {}, {}, {"db_migration"}, "14"},
        {"db,!slow", {}, {}, {"db_ignored", "db_query", "db_rows::first", "db_rows::second"}, "11"},
        {"!db,!timed,!failing,!crashing",
         {},
         {},
         {"fixture_connects", "parser_big_file", "untagged"},
         "12"},
        {"t_1-x", {}, {}, {"db_rows::first", "db_rows::second"}, "13"},
        {"fixture", {}, {}, {"fixture_connects"}, "14"},
        {"slow,!nothing-has-this", {}, {}, {"db_migration", "parser_big_file"}, "13"},
        {"db", {"rows"}, {}, {"db_rows::first", "db_rows::second"}, "13"},
        {"db",
         {"--skip", "first"},
         {},
         {"db_ignored", "db_migration", "db_query", "db_rows::second"},
         "11"},
        // Tags choose before the shards are cut: shard 1 of 2 of the five db cases.
        {"db",
         {},
         {{"TEST_TOTAL_SHARDS", "2"}, {"TEST_SHARD_INDEX", "1"}},
         {"db_migration", "db_rows::first"},
         "13"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tags);
        env_list env = c.more;
        env.emplace_back("VESK_TEST_TAGS", c.tags);
        std::vector<std::string> args = c.args;
        args.push_back("--test-threads=1");
        const auto result = e2e::run("diagnosis_sample", args, env);
        // Exit code 0 needs every row to select only cases that pass or are ignored, which is why
        // the row made of exclusions also names timed, failing and crashing.
        EXPECT_EQ(result.code, 0u) << result.out << result.err;
        EXPECT_EQ(ran(result.out), c.expected) << result.out;
        EXPECT_EQ(filtered_out(result.out), c.filtered) << result.out;
    }
}

// The tag named in the message is the piece between commas with one leading `!` taken off: `!!db`
// gives `!db`, and a lone `!` gives an empty tag. Spaces are kept, so `db, slow` complains of `
// slow`.
TEST(Tags, ABadTagInTheSettingStopsTheRunAtItsStartNamingIt) {
    const struct {
        const char* value;
        const char* tag;
    } cases[] = {{"Db", "Db"},
                 {"db,,slow", ""},
                 {"db, slow", " slow"},
                 {"!", ""},
                 {"db;x", "db;x"},
                 {"!!db", "!db"},
                 {"db,caf\xc3\xa9", "caf\xc3\xa9"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // A listing must refuse the setting just as a run does. The vector type is spelled out so
        // that the braces form a list of argument vectors.
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{}, std::vector<std::string>{"--list"}}) {
            const auto result = e2e::run("diagnosis_sample", args, {{"VESK_TEST_TAGS", c.value}});
            EXPECT_EQ(result.code, 101u);
            // Nothing may reach standard output before the setting is checked, neither a header
            // nor a partial listing.
            EXPECT_EQ(result.out, "");
            const std::string message =
                std::string("VESK_TEST_TAGS is `") + c.value + "`: `" + c.tag +
                "` is not a tag (a tag is lower-case letters, "
                "digits, `_` and `-`; `!` before one leaves its cases out).\n";
            EXPECT_TRUE(contains(result.err, "\nthread 'main' (1) failed at ")) << result.err;
            EXPECT_TRUE(contains(result.err, message)) << result.err;
        }
    }
}

// The bad tag comes from the program's own data, so the failure points into the sample's source,
// and even a listing is refused.
TEST(Tags, ABadTagInADeclarationStopsTheRunAtItsStartNamingTheCaseAndTheTag) {
    const auto result = e2e::run("own_main_sample", {"--list"}, {{"SAMPLE_BAD_TAG", "1"}});
    EXPECT_EQ(result.code, 101u);
    EXPECT_EQ(result.out, "");
    // The expected text ends before the line number, so edits to the sample do not break it.
    EXPECT_TRUE(
        contains(result.err, "\nthread 'main' (1) failed at tests/support/own_main_sample.cpp:"))
        << result.err;
    EXPECT_TRUE(contains(result.err,
                         "case `from_data::tagged` has the tag `Big Data`, which is not "
                         "a tag (a tag is lower-case letters, digits, `_` and `-`)\n"))
        << result.err;
}

// VESK_TEST_TAGS narrows a listing without showing tags; VESK_TEST_LIST_TAGS shows them without
// narrowing it. A case with no tags gets no empty brackets.
TEST(Tags, TheListingGivesTagsOnlyWhenDiscoveryAsksForThem) {
    const auto plain = e2e::run("diagnosis_sample", {"--list"}, {{"VESK_TEST_TAGS", "slow"}});
    EXPECT_EQ(plain.out, "db_migration: test\nparser_big_file: test\n\n2 tests, 0 benchmarks\n");
    const auto tagged =
        e2e::run("diagnosis_sample", {"--list", "db_"}, {{"VESK_TEST_LIST_TAGS", "1"}});
    EXPECT_EQ(tagged.out,
              "db_ignored: test [db]\ndb_migration: test [db,slow]\ndb_query: test [db]\n"
              "db_rows::first: test [db,t_1-x]\ndb_rows::second: test [db,t_1-x]\n\n"
              "5 tests, 0 benchmarks\n");
    const auto untagged = e2e::run("diagnosis_sample", {"--list", "--exact", "untagged"},
                                   {{"VESK_TEST_LIST_TAGS", "1"}});
    EXPECT_EQ(untagged.out, "untagged: test\n\n1 test, 0 benchmarks\n");
}

// ---- The slowest cases

TEST(Slowest, TheSummaryIsFollowedByTheSlowestCasesSlowestFirst) {
    // Each tail is a regular expression. Times are fixed to the first decimal only: `0\.7\d\ds`
    // takes 0.700s to 0.799s, so a case may run up to about 0.1s over before its row fails.
    const struct {
        const char* count;
        std::vector<std::string> args;
        const char* tail;
    } cases[] = {
        {"3",
         {},
         "slowest 3 tests:\n  0\\.7\\d\\ds  timed_long\n  0\\.5\\d\\ds  timed_fails\n"
         "  0\\.2\\d\\ds  timed_short\n\n$"},
        {"1", {"-q"}, "slowest 1 test:\n  0\\.7\\d\\ds  timed_long\n\n$"},
        // More than ran: every case that ran.
        {"1000",
         {},
         "slowest 4 tests:\n  0\\.7\\d\\ds  timed_long\n  0\\.5\\d\\ds  timed_fails\n"
         "  0\\.2\\d\\ds  timed_short\n  0\\.0\\d\\ds  timed_none\n\n$"},
        {"2",
         {"--skip", "timed_l"},
         "slowest 2 tests:\n  0\\.5\\d\\ds  timed_fails\n"
         "  0\\.2\\d\\ds  timed_short\n\n$"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        std::vector<std::string> args = c.args;
        // Four threads let the four timed cases overlap, so a row takes about as long as its
        // longest case, not the sum of them.
        args.insert(args.end(), {"--test-threads", "4"});
        const auto result = e2e::run(
            "diagnosis_sample", args,
            {{"SAMPLE_SLEEP", "1"}, {"VESK_TEST_SLOWEST", c.count}, {"VESK_TEST_TAGS", "timed"}});
        // timed_fails runs in every row, so the run fails each time; a failed case is still ranked
        // by its time.
        EXPECT_EQ(result.code, 101u);
        // The list must follow the summary line after exactly one blank line.
        EXPECT_TRUE(std::regex_search(result.out, std::regex("filtered out; finished in "
                                                             "\\d+\\.\\d\\ds\n\n" +
                                                             std::string(c.tail))))
            << result.out;
    }
}

// 0 and 1001 lie just outside the range, whose ends 1 and 1000 are accepted in the test above. An
// empty value is an error too, not the same as leaving the setting out.
TEST(Slowest, ABadCountStopsTheRunNamingTheSetting) {
    for (const char* value : {"0", "1001", "x", "", "-1"}) {
        SCOPED_TRACE(value);
        const auto result = e2e::run("diagnosis_sample", {}, {{"VESK_TEST_SLOWEST", value}});
        EXPECT_EQ(result.code, 101u);
        EXPECT_EQ(result.out, "");
        EXPECT_TRUE(contains(result.err, std::string("VESK_TEST_SLOWEST is `") + value +
                                             "`, should be a number of cases from 1 to 1000.\n"))
            << result.err;
    }
}

}  // namespace
