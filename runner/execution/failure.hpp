// Raising a failure: the failure report, thread identities, the result check.
#pragma once

#include <cstdint>
#include <exception>
#include <source_location>
#include <string>
#include <string_view>

#include "platform/system/result.hpp"

namespace vesk_test::runner {

// A source position as the failure report shows it.
struct source_position {
    std::string_view file;
    std::uint32_t line = 0;
    std::uint32_t column = 0;
};

// The caller's own position (file relative to the repository root). clang
// has a column builtin, while its pairing with libstdc++ 12 has no usable
// std::source_location; GCC 12 has std::source_location but no column builtin.
#if defined(__has_builtin) && __has_builtin(__builtin_COLUMN)
inline source_position here(const char* file = __builtin_FILE(),
                            std::uint32_t line = __builtin_LINE(),
                            std::uint32_t column = __builtin_COLUMN()) {
    return {file, line, column};
}
#else
inline source_position here(std::source_location where = std::source_location::current()) {
    return {where.file_name(), where.line(), where.column()};
}
#endif

// The exception that carries a failure from the failing step to the case
// thread's boundary; its message is the failure payload.
class case_failure : public std::exception {
  public:
    explicit case_failure(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& message() const { return message_; }

  private:
    std::string message_;
};

// The calling thread's name and id as failure reports show them. Trivially
// destructible, so that the per-thread copy never registers anything on first
// access: the guard reads it from a signal handler.
struct thread_identity {
    std::string_view name;
    std::uint64_t id = 0;
};

// The calling thread's identity: a case thread's own once set; "main"/1 on
// the main thread; "<unnamed>" with an id taken on first use on any other
// thread (a helper thread, or one a case started). Async-signal-safe.
thread_identity current_thread_identity();
// `identity.name` must stay valid while the thread runs.
void set_current_thread_identity(thread_identity identity);

// Takes the next id from the process-wide counter (main holds 1).
std::uint64_t next_thread_id();
// Makes the next id at least `next`: ids that a case process took for the
// threads it started count as taken here too.
void skip_thread_ids_to(std::uint64_t next);
// Gives back the id just taken, when the thread it was for never started, so
// that the next thread gets it; a no-op when another id was taken meanwhile.
void return_thread_id(std::uint64_t id);

// The whole failure report text for the calling thread: a line break, the
// `thread '<name>' (<id>) failed at <file>:<line>:<col>:` line, the message,
// then a backtrace (with VESK_TEST_BACKTRACE set to anything but "0") or the
// hint, the hint only in the first report of the process.
std::string failure_report(std::string_view message, source_position where);

// The hint that ends the first failure report of the process.
inline constexpr std::string_view backtrace_hint =
    "note: run with `VESK_TEST_BACKTRACE=1` environment variable to display a backtrace\n";

// True for the first caller in the process only (async-signal-safe).
bool claim_backtrace_hint();
// Whether the hint was claimed already.
bool backtrace_hint_shown();

// Writes the failure report to the calling thread's error stream (std::cerr,
// which the capture sees) and throws case_failure with the message.
[[noreturn]] void fail(std::string message, source_position where = here());

// Stops the process on the main thread's own failure: failure report on the
// real standard error, exit status 101.
[[noreturn]] void fatal(std::string_view message, source_position where = here());

// "result check failed: " + the error's debug rendering.
std::string result_check_message(const platform::error& e);

// The value of an ok result; otherwise fails with the standard result-check wording.
template <class T>
T check(platform::result<T> outcome, source_position where) {
    if (!outcome) {
        fail(result_check_message(outcome.err()), where);
    }
    if constexpr (!std::is_void_v<T>) {
        return std::move(outcome).value();
    }
}

}  // namespace vesk_test::runner
