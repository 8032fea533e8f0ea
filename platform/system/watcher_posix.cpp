#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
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

// A wake is one byte through the pipe: the channel in its top bit, the code
// below. This code only makes the watcher read its duties' times again.
constexpr int duty_given = 127;

// Process-wide by design, what the handlers need: the pipe's write end, and
// each channel's duty, published by its flag.
std::atomic<int> wake_write_fd{-1};
int wake_read_fd = -1;
watch_duties duties;
// The process whose watcher the state above belongs to: a forked process
// inherits the state but not the thread.
pid_t watcher_process = 0;
std::mutex start_lock;
thread_local bool is_watcher = false;

void hand_on(unsigned char byte) {
    const int code = byte & 0x7f;
    const watch_duty* duty = duties.at(byte >> 7);
    if (code != duty_given && duty != nullptr && duty->woken != nullptr) {
        duty->woken(code);
    }
}

// Serves the duties until `until` (time_point::max(): for good). Every wait
// blocks until a wake or the next due time, so an idle watcher never spins.
void serve_until(clock::time_point until) {
    for (;;) {
        const clock::time_point now = clock::now();
        if (now >= until) {
            return;
        }
        duties.run_due(now);
        const clock::time_point wake_by = std::min(duties.next_due(), until);
        int wait_ms = -1;
        if (wake_by != clock::time_point::max()) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(wake_by - clock::now());
            wait_ms = static_cast<int>(
                std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, INT_MAX));
        }
        pollfd ready{wake_read_fd, POLLIN, 0};
        if (::poll(&ready, 1, wait_ms) <= 0) {
            continue;
        }
        unsigned char bytes[64];
        const ssize_t got = ::read(wake_read_fd, bytes, sizeof bytes);
        for (ssize_t i = 0; i < got; ++i) {
            hand_on(bytes[i]);
        }
    }
}

// A forked process inherits its parent's watcher state but not its thread:
// none of it is this process's own. The inherited pipe ends are left open,
// since the process may have closed and reused their numbers.
void forget_inherited_watcher() {
    wake_write_fd.store(-1);
    wake_read_fd = -1;
    duties.forget_all();
}

// A fresh pipe and the thread that serves it; false when either fails.
bool start_watcher() {
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        return false;
    }
    wake_read_fd = wake[0];
    try {
        std::thread([] {
            is_watcher = true;
            serve_until(clock::time_point::max());
        }).detach();
    } catch (const std::system_error&) {
        ::close(wake[0]);
        ::close(wake[1]);
        wake_read_fd = -1;
        return false;
    }
    wake_write_fd.store(wake[1]);
    watcher_process = ::getpid();
    return true;
}

}  // namespace

bool watch(watch_channel channel, const watch_duty& duty) {
    const std::lock_guard lock(start_lock);
    const bool running = watcher_process == ::getpid();
    if (!running) {
        forget_inherited_watcher();
    }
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
        wake_watcher(channel, duty_given);
    }
    return true;
}

void wake_watcher(watch_channel channel, int code) {
    const int fd = wake_write_fd.load();
    if (fd < 0) {
        return;
    }
    const auto byte = static_cast<unsigned char>((static_cast<unsigned>(channel) << 7) |
                                                 (static_cast<unsigned>(code) & 0x7fU));
    (void)!::write(fd, &byte, 1);
}

bool on_watcher_thread() {
    return is_watcher;
}

void keep_watching_for(std::chrono::milliseconds time) {
    serve_until(saturated_deadline_after(time));
}

}  // namespace vesk_test::platform
