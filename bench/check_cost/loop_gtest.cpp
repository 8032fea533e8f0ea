// 1,000,000 passing checks in one test.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

// Compares each element of an ascending vector with its index; ASSERT_EQ would return at the first
// mismatch.
TEST(Loop, MillionPassingChecks) {
    std::vector<int> values(1000000);
    std::iota(values.begin(), values.end(), 0);
    for (int i = 0; i < 1000000; ++i) {
        ASSERT_EQ(values[static_cast<std::size_t>(i)], i);
    }
}
