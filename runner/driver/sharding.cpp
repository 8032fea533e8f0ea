#include "runner/driver/sharding.hpp"

#include <cstddef>

namespace vesk_test::runner {

void keep_shard_cases(std::vector<case_descriptor>& cases, shard_choice shard) {
    std::size_t kept = 0;
    // The step is taken only while it stays inside the list, so that no
    // total, however large, can wrap the position around.
    for (std::size_t position = shard.index; position < cases.size();) {
        if (kept != position) {
            cases[kept] = std::move(cases[position]);
        }
        ++kept;
        if (cases.size() - position <= shard.total) {
            break;
        }
        position += shard.total;
    }
    cases.erase(cases.begin() + static_cast<std::ptrdiff_t>(kept), cases.end());
}

}  // namespace vesk_test::runner
