// 1,000,000 passing checks in one test case.
#include <doctest/doctest.h>

#include <numeric>
#include <vector>

// Fills a vector with 0 to 999999, so each element equals its index and every REQUIRE holds.
TEST_CASE("million passing checks") {
    std::vector<int> values(1000000);
    std::iota(values.begin(), values.end(), 0);
    for (int i = 0; i < 1000000; ++i) {
        REQUIRE(values[static_cast<std::size_t>(i)] == i);
    }
}
