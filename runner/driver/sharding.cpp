#include "runner/driver/sharding.hpp"

#include <cstddef>

namespace vesk_test::runner {

void keep_shard_cases(std::vector<case_descriptor>& cases, shard_choice shard) {
    std::size_t kept = 0;
    for (std::size_t position = shard.index; position < cases.size(); position += shard.total) {
        if (kept != position) {
            cases[kept] = std::move(cases[position]);
        }
        ++kept;
    }
    cases.erase(cases.begin() + static_cast<std::ptrdiff_t>(kept), cases.end());
}

}  // namespace vesk_test::runner
