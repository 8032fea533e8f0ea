// The locks on the real standard output and error, shared by the report
// writer, the capture dispatcher and the unrecoverable-failure guard.
#pragma once

#include <atomic>
#include <cstdint>

namespace vesk_test::runner {

// A lock built on one lock-free atomic so that a signal handler may take it:
// it spins (yielding) until free, and a thread that already holds it — say
// one interrupted by a signal while writing — takes it again at once.
class output_lock {
  public:
    void lock();
    void unlock();
    // Takes the lock for good: the process is about to end.
    void seize();

  private:
    std::atomic<std::uintptr_t> holder_{0};
    int depth_ = 0;
};

// Process-wide: standard output and standard error.
output_lock& stdout_lock();
output_lock& stderr_lock();

// RAII holder.
class output_guard {
  public:
    explicit output_guard(output_lock& lock) : lock_(lock) { lock_.lock(); }
    ~output_guard() { lock_.unlock(); }
    output_guard(const output_guard&) = delete;
    output_guard& operator=(const output_guard&) = delete;

  private:
    output_lock& lock_;
};

}  // namespace vesk_test::runner
