/*
 * Serialises writers to the two standard streams with a re-entrant spin lock, where the holder's
 * thread address marks ownership and the depth is touched by the owning thread alone.
 */
#include "runner/reports/output_lock.hpp"

#include <thread>

namespace vesk_test::runner {

namespace {

// Any per-thread address tells threads apart without a call.
thread_local char thread_token;

std::uintptr_t me() {
    return reinterpret_cast<std::uintptr_t>(&thread_token);
}

}  // namespace

void output_lock::lock() {
    if (holder_.load(std::memory_order_acquire) == me()) {
        ++depth_;
        return;
    }
    std::uintptr_t expected = 0;
    while (!holder_.compare_exchange_weak(expected, me(), std::memory_order_acquire)) {
        // A failed exchange stores the current holder in expected; without the reset the next try
        // could take the lock from that holder.
        expected = 0;
        std::this_thread::yield();
    }
    depth_ = 1;
}

void output_lock::unlock() {
    if (--depth_ == 0) {
        holder_.store(0, std::memory_order_release);
    }
}

void output_lock::seize() {
    std::uintptr_t expected = 0;
    while (holder_.load(std::memory_order_acquire) != me() &&
           !holder_.compare_exchange_weak(expected, me(), std::memory_order_acquire)) {
        expected = 0;
    }
    // A depth this large keeps guards still open on this thread from reaching zero and releasing
    // the lock.
    depth_ = 1 << 20;
}

output_lock& stdout_lock() {
    static output_lock lock;
    return lock;
}

output_lock& stderr_lock() {
    static output_lock lock;
    return lock;
}

}  // namespace vesk_test::runner
