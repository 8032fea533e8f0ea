// Arithmetic that must hold for every valid value: deadlines far beyond what
// the clock holds, and shares of the largest shard totals.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "platform/system/deadline.hpp"
#include "runner/driver/sharding.hpp"
#include "tests/unit/unit_case.hpp"

namespace {

using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;

// Checks the deadline helpers at the edge of the clock's range, then the sharding of a case list
// by totals up to the largest std::size_t. The deadline tests compare results with readings of
// steady_clock. The sharding tests build five numbered cases, let keep_shard_cases cut the list in
// place, and compare the names left over with a table row. Both halves pick values for which a
// plain addition would overflow or wrap.
TEST(Deadline, BeyondTheClockIsNone) {
    EXPECT_FALSE(vesk_test::platform::deadline_after(std::chrono::milliseconds::max()));
    EXPECT_FALSE(vesk_test::platform::deadline_after(std::chrono::nanoseconds::max()));
    // Ten thousand million seconds are 10^19 ns, above the 9.22 * 10^18 that a signed 64-bit count
    // holds.
    EXPECT_FALSE(vesk_test::platform::deadline_after(std::chrono::seconds(10000000000)));
    EXPECT_FALSE(vesk_test::platform::deadline_after(std::chrono::hours::max()));
    EXPECT_EQ(vesk_test::platform::saturated_deadline_after(std::chrono::milliseconds::max()),
              clock_type::time_point::max());
}

TEST(Deadline, WithinTheClockIsThatFarFromNow) {
    const auto before = clock_type::now();
    const auto at = vesk_test::platform::deadline_after(90s);
    const auto after = clock_type::now();
    ASSERT_TRUE(at.has_value());
    // The clock is read on both sides of the call, so the deadline must lie between the two
    // readings plus 90s, however slowly the test runs.
    EXPECT_GE(*at, before + 90s);
    EXPECT_LE(*at, after + 90s);
    // Nine thousand million seconds (285 years) still fit in nanoseconds.
    ASSERT_TRUE(vesk_test::platform::deadline_after(std::chrono::seconds(9000000000)));
    EXPECT_GT(*vesk_test::platform::deadline_after(std::chrono::seconds(9000000000)), after);
    // A negative duration still gives a deadline, one that has already passed, and not the empty
    // result that stands for none.
    const auto now_or_past = vesk_test::platform::deadline_after(-5s);
    ASSERT_TRUE(now_or_past.has_value());
    EXPECT_LE(*now_or_past, clock_type::now());
}

vesk_test::runner::case_descriptor named_case(std::string_view name) {
    return unit_case(name);
}

std::vector<vesk_test::runner::case_descriptor> numbered_cases(std::size_t count) {
    // Static, so the strings outlive the call. They are all added before the first descriptor is
    // made, so none moves while the list is built.
    static std::vector<std::string> names;
    while (names.size() < count) {
        names.push_back("case_" + std::to_string(names.size()));
    }
    std::vector<vesk_test::runner::case_descriptor> cases;
    for (std::size_t i = 0; i < count; ++i) {
        cases.push_back(named_case(names[i]));
    }
    return cases;
}

std::vector<std::string> names_of(const std::vector<vesk_test::runner::case_descriptor>& cases) {
    std::vector<std::string> out;
    for (const auto& each : cases) {
        out.emplace_back(each.name.view());
    }
    return out;
}

struct shard_row {
    std::size_t total;
    std::size_t index;
    std::vector<std::string> kept;
};

class ShardShare : public testing::TestWithParam<shard_row> {};

// Index counts from 0 and stays below total: total 2 with index 1 keeps cases 1 and 3, while total
// 7 with index 6 keeps none of the five.
TEST_P(ShardShare, KeepsEveryTotalthCaseFromTheIndexOnce) {
    auto cases = numbered_cases(5);
    vesk_test::runner::keep_shard_cases(cases, {GetParam().total, GetParam().index});
    EXPECT_EQ(names_of(cases), GetParam().kept);
}

// Adding this to a position wraps to the position before it: stepping from 2 by this total would
// land on 1 and keep a case of another shard. Half of it plus one, the last row's total, comes
// back to 4 after two steps.
constexpr std::size_t largest = std::numeric_limits<std::size_t>::max();

INSTANTIATE_TEST_SUITE_P(
    Totals, ShardShare,
    testing::Values(shard_row{1, 0, {"case_0", "case_1", "case_2", "case_3", "case_4"}},
                    shard_row{2, 1, {"case_1", "case_3"}}, shard_row{3, 2, {"case_2"}},
                    shard_row{5, 4, {"case_4"}}, shard_row{7, 6, {}},
                    shard_row{largest, 0, {"case_0"}}, shard_row{largest, 1, {"case_1"}},
                    shard_row{largest, 2, {"case_2"}}, shard_row{largest, largest - 1, {}},
                    shard_row{largest - 1, 3, {"case_3"}},
                    shard_row{largest / 2 + 1, 4, {"case_4"}}));

}  // namespace
