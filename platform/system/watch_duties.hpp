// The duties of the watcher's channels, as both sides of the watcher keep
// them: each published to the watcher thread by a flag of its own, given
// once, with the due times the thread waits for.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>

#include "platform/system/watcher.hpp"

namespace vesk_test::platform {

class watch_duties {
  public:
    static constexpr std::size_t channel_count = 2;

    // Gives channel `index` its duty; false when it had one already.
    bool give(std::size_t index, const watch_duty& duty);
    // Takes back the duty of channel `index` (its watcher could not start).
    void take_back(std::size_t index);
    // Takes back every duty (a forked process's inherited ones).
    void forget_all();

    // The duty of channel `index`, or nullptr before it was given.
    const watch_duty* at(std::size_t index) const;
    // The earliest time a duty wants its `due_now` called; max(): none.
    std::chrono::steady_clock::time_point next_due() const;
    // Calls `due_now` of every duty whose time has come by `now`.
    void run_due(std::chrono::steady_clock::time_point now) const;

  private:
    watch_duty duties_[channel_count];
    std::atomic<bool> given_[channel_count];
};

}  // namespace vesk_test::platform
