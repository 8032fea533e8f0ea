/*
 * Keeps one duty per channel behind an atomic flag, so that the watcher thread can read duties
 * without a lock while another thread adds one. Calls to give() for one channel must not overlap,
 * since its check and store are separate steps.
 */
#include "platform/system/watch_duties.hpp"

#include <algorithm>

namespace vesk_test::platform {

bool watch_duties::give(std::size_t index, const watch_duty& duty) {
    if (given_[index].load()) {
        return false;
    }
    duties_[index] = duty;
    // Release pairs with the acquire in at(): whoever sees the flag set also sees the whole duty
    // written before it.
    given_[index].store(true, std::memory_order_release);
    return true;
}

void watch_duties::take_back(std::size_t index) {
    given_[index].store(false);
}

void watch_duties::forget_all() {
    for (auto& flag : given_) {
        flag.store(false);
    }
}

const watch_duty* watch_duties::at(std::size_t index) const {
    return given_[index].load(std::memory_order_acquire) ? &duties_[index] : nullptr;
}

std::chrono::steady_clock::time_point watch_duties::next_due() const {
    auto next = std::chrono::steady_clock::time_point::max();
    for (std::size_t i = 0; i < channel_count; ++i) {
        const watch_duty* duty = at(i);
        if (duty != nullptr && duty->next_due != nullptr) {
            next = std::min(next, duty->next_due());
        }
    }
    return next;
}

void watch_duties::run_due(std::chrono::steady_clock::time_point now) const {
    for (std::size_t i = 0; i < channel_count; ++i) {
        const watch_duty* duty = at(i);
        // A duty without a due time is never called here; it acts on wakes alone.
        if (duty != nullptr && duty->next_due != nullptr && duty->due_now != nullptr &&
            duty->next_due() <= now) {
            duty->due_now();
        }
    }
}

}  // namespace vesk_test::platform
