// The pure pieces behind VESK_TEST_TAGS and VESK_TEST_SLOWEST: how a tag
// selection reads and what it keeps, and the list of the slowest cases.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "runner/options/settings.hpp"
#include "runner/reports/slowest.hpp"

namespace {

using vesk_test::runner::tag_selection;
using namespace std::chrono_literals;

// Parses a tag setting and applies it to lists of tags, then checks the report of the slowest
// cases and the range of its count. A case is kept if it has every required tag and none of the
// excluded ones, in any order and with other tags allowed.
TEST(TagSelection, ReadsPlainAndExcludedTagsAndKeepsTheCasesThatHaveAllOfThem) {
    const auto parsed = vesk_test::runner::parse_tags_setting("db,!slow,t_1-x");
    // Points into `parsed`, which therefore has to live as long as the selection is used.
    const auto* selection = std::get_if<tag_selection>(&parsed);
    ASSERT_NE(selection, nullptr);
    EXPECT_EQ(selection->required, (std::vector<std::string>{"db", "t_1-x"}));
    EXPECT_EQ(selection->excluded, (std::vector<std::string>{"slow"}));
    const struct {
        std::vector<std::string_view> tags;
        bool kept;
    } cases[] = {
        {{"db", "t_1-x"}, true},
        {{"t_1-x", "db", "other"}, true},
        {{"db"}, false},
        {{"db", "t_1-x", "slow"}, false},
        {{}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(selection->keeps(c.tags), c.kept) << c.tags.size();
    }
    // An empty setting is no failure: it gives a selection without conditions, which keeps even a
    // case that has no tags.
    const auto empty = vesk_test::runner::parse_tags_setting("");
    ASSERT_NE(std::get_if<tag_selection>(&empty), nullptr);
    EXPECT_TRUE(std::get<tag_selection>(empty).empty());
    EXPECT_TRUE(std::get<tag_selection>(empty).keeps({}));
}

// The heading counts the cases listed, not the number asked for: asking for 5 with two noted gives
// \"slowest 2 tests\". Times are rounded to milliseconds, so 1500us reads 0.002s, and padded to
// the longest one listed. With nothing noted the text is empty, without a heading.
TEST(SlowestCases, ListsTheSlowestFirstTiesByNameTimesAlignedAndNoMoreThanAsked) {
    const struct {
        std::size_t count;
        std::vector<std::pair<std::string, std::chrono::nanoseconds>> cases;
        std::string text;
    } cases[] = {
        {2,
         {{"quick", 2ms}, {"slow", 12345ms}, {"middle", 500ms}},
         "slowest 2 tests:\n  12.345s  slow\n   0.500s  middle\n\n"},
        {5, {{"b", 1ms}, {"a", 1ms}}, "slowest 2 tests:\n  0.001s  a\n  0.001s  b\n\n"},
        {1, {{"only", 1500us}}, "slowest 1 test:\n  0.002s  only\n\n"},
        {3, {}, ""},
    };
    for (const auto& c : cases) {
        vesk_test::runner::slowest_cases slowest(c.count);
        for (const auto& [name, elapsed] : c.cases) {
            slowest.note(name, elapsed);
        }
        EXPECT_EQ(slowest.text(), c.text);
    }
}

// Both ends of the range are accepted and their outer neighbours, 0 and 1001, refused. A leading
// plus is allowed, a leading space is not.
TEST(SlowestCases, TheCountIsFromOneToAThousand) {
    for (const char* good : {"1", "1000", "+7"}) {
        EXPECT_TRUE(
            std::holds_alternative<std::size_t>(vesk_test::runner::parse_slowest_setting(good)))
            << good;
    }
    for (const char* bad : {"0", "1001", "", "x", "-1", " 1"}) {
        EXPECT_TRUE(std::holds_alternative<vesk_test::runner::setting_failure>(
            vesk_test::runner::parse_slowest_setting(bad)))
            << bad;
    }
}

}  // namespace
