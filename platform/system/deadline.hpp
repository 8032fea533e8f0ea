// Moments a given time from now, without overflowing the clock.
#pragma once

#include <chrono>
#include <optional>

namespace vesk_test::platform {

// The moment `after` from now on the steady clock, or nullopt when the clock
// cannot hold it: a limit that far away is never reached, so it means no
// limit. Never overflows, whatever the duration's unit and size.
template <class Rep, class Period>
std::optional<std::chrono::steady_clock::time_point> deadline_after(
    std::chrono::duration<Rep, Period> after) {
    using clock = std::chrono::steady_clock;
    const clock::time_point now = clock::now();
    if (after <= after.zero()) {
        return now;
    }
    // The room left on the clock, in the caller's unit (rounded down, so the
    // comparison never overflows either side).
    const auto room = std::chrono::duration_cast<std::chrono::duration<Rep, Period>>(
        clock::time_point::max() - now);
    if (after >= room) {
        return std::nullopt;
    }
    return now + std::chrono::duration_cast<clock::duration>(after);
}

// The same, with a limit beyond the clock saturated to the clock's end.
template <class Rep, class Period>
std::chrono::steady_clock::time_point saturated_deadline_after(
    std::chrono::duration<Rep, Period> after) {
    return deadline_after(after).value_or(std::chrono::steady_clock::time_point::max());
}

}  // namespace vesk_test::platform
