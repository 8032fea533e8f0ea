// 1,000,000 passing checks in one case.
#include <numeric>
#include <vector>

#include <vesk_test/vesk_test.hpp>

// Checks a vector filled from 0 upwards against the loop counter, so element 41 must hold 41.
VESK_TEST(million_passing_checks) {
    std::vector<int> values(1000000);
    std::iota(values.begin(), values.end(), 0);
    for (int i = 0; i < 1000000; ++i) {
        VESK_CHECK(values[static_cast<std::size_t>(i)] == i);
    }
}
