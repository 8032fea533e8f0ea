// The unit of work of the parallel-payoff cases: a fixed amount of CPU time on
// the calling thread, so that every case costs the same on any machine.
#pragma once

#include <time.h>

#include <cstdint>

namespace bench {

inline std::int64_t thread_cpu_ns() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

// Spins on arithmetic until this thread has used `ns` of CPU time.
inline void burn_cpu(std::int64_t ns = 5'000'000) {
    const std::int64_t end = thread_cpu_ns() + ns;
    volatile std::uint64_t sink = 0;
    while (thread_cpu_ns() < end) {
        for (std::uint64_t i = 0; i < 1000; ++i) {
            sink = sink * 6364136223846793005ULL + i;
        }
    }
}

}  // namespace bench
