#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/system/deadline.hpp"
#include "platform/system/watch_duties.hpp"
#include "platform/system/watcher.hpp"

namespace vesk_test::platform {

namespace {

using clock = std::chrono::steady_clock;

constexpr std::size_t channel_count = watch_duties::channel_count;

// Process-wide by design, what the crash filter needs: the event that wakes
// the watcher and each channel's code waiting to be handed on (-1: none;
// wakes of one channel that come together are handed on as the last), and
// each channel's duty, published by its flag.
HANDLE wake_event = nullptr;
std::atomic<int> waiting_code[channel_count] = {-1, -1};
watch_duties duties;
std::mutex start_lock;
thread_local bool is_watcher = false;

void serve_until(clock::time_point until) {
    for (;;) {
        const clock::time_point now = clock::now();
        if (now >= until) {
            return;
        }
        duties.run_due(now);
        const clock::time_point wake_by = std::min(duties.next_due(), until);
        DWORD wait_ms = INFINITE;
        if (wake_by != clock::time_point::max()) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(wake_by - clock::now());
            wait_ms = static_cast<DWORD>(std::clamp<std::chrono::milliseconds::rep>(
                left.count(), 0, static_cast<std::chrono::milliseconds::rep>(INFINITE - 1)));
        }
        if (WaitForSingleObject(wake_event, wait_ms) != WAIT_OBJECT_0) {
            continue;
        }
        for (std::size_t i = 0; i < channel_count; ++i) {
            const int code = waiting_code[i].exchange(-1);
            const watch_duty* duty = duties.at(i);
            if (code >= 0 && duty != nullptr && duty->woken != nullptr) {
                duty->woken(code);
            }
        }
    }
}

// The wake event and the thread that waits for it; false when either fails.
bool start_watcher() {
    // Auto-reset: each wait takes the wakes set until then.
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (event == nullptr) {
        return false;
    }
    wake_event = event;
    try {
        std::thread([] {
            is_watcher = true;
            serve_until(clock::time_point::max());
        }).detach();
    } catch (const std::system_error&) {
        wake_event = nullptr;
        CloseHandle(event);
        return false;
    }
    return true;
}

}  // namespace

bool watch(watch_channel channel, const watch_duty& duty) {
    const std::lock_guard lock(start_lock);
    const bool running = wake_event != nullptr;
    const auto index = static_cast<std::size_t>(channel);
    if (!duties.give(index, duty)) {
        return true;
    }
    if (!running && !start_watcher()) {
        duties.take_back(index);
        return false;
    }
    // A watcher that was already waiting reads the new duty's due time.
    if (running && duty.next_due != nullptr) {
        SetEvent(wake_event);
    }
    return true;
}

void wake_watcher(watch_channel channel, int code) {
    if (wake_event == nullptr) {
        return;
    }
    waiting_code[static_cast<std::size_t>(channel)].store(code & 0x7f);
    SetEvent(wake_event);
}

bool on_watcher_thread() {
    return is_watcher;
}

void keep_watching_for(std::chrono::milliseconds time) {
    serve_until(saturated_deadline_after(time));
}

}  // namespace vesk_test::platform
