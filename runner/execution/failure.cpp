#include "runner/execution/failure.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <type_traits>

#include "platform/system/env.hpp"
#include "platform/terminal/stdio.hpp"
#include "runner/execution/backtrace_text.hpp"
#include "runner/execution/case_context.hpp"
#include "runner/execution/process_end.hpp"

namespace vesk_test::runner {

namespace {

// Process-wide: ids handed to case threads (main holds 1), and whether the
// backtrace hint has been printed yet.
std::atomic<std::uint64_t> thread_id_counter{2};
std::atomic<bool> hint_printed{false};
// Both are used from signal handlers.
static_assert(std::atomic<std::uint64_t>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

// Per thread: the name and id that failure reports show; unset (no name)
// until a case thread sets it or an unnamed thread first needs it.
thread_local thread_identity this_thread{};
static_assert(std::is_trivially_destructible_v<thread_identity>);

// The main thread's copy, recorded while statics are initialised (on the
// main thread, before any other thread exists).
const thread_identity* const main_thread_slot = &this_thread;

constexpr std::string_view unnamed = "<unnamed>";

}  // namespace

bool claim_backtrace_hint() {
    return !hint_printed.exchange(true);
}

bool backtrace_hint_shown() {
    return hint_printed.load();
}

thread_identity current_thread_identity() {
    if (this_thread.name.data() != nullptr) {
        return this_thread;
    }
    if (&this_thread == main_thread_slot || main_thread_slot == nullptr) {
        return thread_identity{"main", 1};
    }
    this_thread = thread_identity{unnamed, next_thread_id()};
    return this_thread;
}

void set_current_thread_identity(thread_identity identity) {
    this_thread = identity;
}

std::uint64_t next_thread_id() {
    return thread_id_counter.fetch_add(1);
}

void skip_thread_ids_to(std::uint64_t next) {
    std::uint64_t now = thread_id_counter.load();
    while (now < next && !thread_id_counter.compare_exchange_weak(now, next)) {
    }
}

void return_thread_id(std::uint64_t id) {
    std::uint64_t after = id + 1;
    (void)thread_id_counter.compare_exchange_strong(after, id);
}

std::string failure_report(std::string_view message, source_position where) {
    const thread_identity me = current_thread_identity();
    std::string report = "\nthread '" + std::string(me.name) + "' (" + std::to_string(me.id) +
                         ") failed at " + std::string(where.file) + ":" +
                         std::to_string(where.line) + ":" + std::to_string(where.column) + ":\n";
    report += message;
    report += '\n';
    if (backtrace_wanted()) {
        report += "stack backtrace:\n";
        report += backtrace_lines(platform::capture_frames());
    } else if (claim_backtrace_hint()) {
        report += backtrace_hint;
    }
    return report;
}

void fail(std::string message, source_position where) {
    (void)report_check_failure(message, where);
    throw case_failure(std::move(message));
}

void fatal(std::string_view message, source_position where) {
    std::cout.flush();
    (void)platform::write_stderr(failure_report(message, where));
    end_process(101);
}

std::string result_check_message(const platform::error& e) {
    return "result check failed: " + platform::debug_rendering(e);
}

}  // namespace vesk_test::runner
