// The unrecoverable-failure guard: a terminate or an abort in any thread
// flushes that thread's captured output, reports the failure and ends the
// process with the abnormal status, with no other output in between.
#pragma once

namespace vesk_test::runner {

// Installs the guard for the duration of a run with capture on.
class failure_guard {
  public:
    failure_guard();
    ~failure_guard();
    failure_guard(const failure_guard&) = delete;
    failure_guard& operator=(const failure_guard&) = delete;
};

}  // namespace vesk_test::runner
