#include "runner/execution/guard.hpp"

#include <atomic>
#include <cstdio>
#include <exception>

#include "platform/process/process.hpp"
#include "platform/system/backtrace.hpp"
#include "platform/system/watcher.hpp"
#include "platform/terminal/stdio.hpp"
#include "runner/execution/backtrace_text.hpp"
#include "runner/execution/case_context.hpp"
#include "runner/reports/output_lock.hpp"

namespace vesk_test::runner {

namespace {

// The crash record, process-wide by design: written once by the first dying
// thread (the claim), published by `ready`.
crash_facts crash;
std::atomic<bool> claimed{false};
std::atomic<bool> ready{false};

// The terminate's message, set on the terminating thread before its abort.
std::atomic<const char*> terminate_message{nullptr};
std::atomic<const char*> terminate_detail{nullptr};

thread_local std::uint64_t crash_ticket = 0;
// True on the thread that writes the crash report: a crash there ends the
// process at once.
thread_local bool reporting = false;

std::string_view text_of(const char* text) {
    return text != nullptr ? std::string_view(text) : std::string_view();
}

// Async-signal-safe: atomics, per-thread values that register nothing on
// first access, no allocation.
bool record(const platform::fatal_ending& ending) {
    if (reporting || claimed.exchange(true)) {
        return false;
    }
    crash.ending = ending;
    crash.thread = current_thread_identity();
    crash.on_main = crash.thread.id == 1;
    crash.ticket = crash_ticket;
    crash.buffer = thread_capture();
    // A thread handed a case (case_scope, in_this_case) crashes for it.
    if (crash.ticket == 0) {
        crash.ticket = handed_case_ticket();
        if (crash.buffer == nullptr) {
            crash.buffer = handed_case_output();
        }
    }
    if (const char* message = terminate_message.load()) {
        crash.message = text_of(message);
        crash.detail = text_of(terminate_detail.load());
    } else if (platform::is_abort(ending)) {
        crash.message = "the process was aborted";
    }
    ready.store(true);
    return true;
}

// Builds no string: a terminate may come from running out of memory.
void on_terminate() {
    const char* message = "terminate called without an active exception";
    const char* detail = nullptr;
    if (const std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& e) {
            message = "terminate called after throwing: ";
            detail = e.what();
        } catch (...) {
            message = "terminate called after throwing a non-standard exception";
        }
    }
    terminate_detail.store(detail);
    terminate_message.store(message);
    std::abort();
}

// Decimal digits of `value` into `buffer`, without allocating.
std::string_view format_number(std::uint64_t value, char (&buffer)[24]) {
    char* end = buffer + sizeof buffer;
    char* p = end;
    do {
        *--p = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    return std::string_view(p, static_cast<std::size_t>(end - p));
}

void (*crash_handoff)() = nullptr;

// On the watcher thread: hands the crash over, then bounds the report.
void watch_report() {
    reporting = true;
    // The watcher is woken only after a crash of this process was recorded:
    // this load makes the record visible here.
    (void)ready.load();
    if (crash.on_main) {
        (void)write_crash_output(crash, here());
        const std::string line = "error: the test run crashed on its main thread: " +
                                 platform::fatal_ending_text(crash.ending) + "\n";
        platform::write_stderr_quietly(line);
        end_by_crash();
    }
    crash_handoff();
    // The driver reports meanwhile; a stop request is still served.
    platform::keep_watching_for(crash_report_bound);
    end_by_crash();
}

}  // namespace

void guard_against_crashes(void (*on_crash)()) {
    crash_handoff = on_crash;
    std::set_terminate(on_terminate);
    platform::prepare_crash_frames(backtrace_wanted());
    platform::watch_fatal_endings(record, watch_report);
}

const crash_facts& recorded_crash() {
    (void)ready.load();
    return crash;
}

void set_crash_ticket(std::uint64_t ticket) {
    crash_ticket = ticket;
}

std::uint64_t this_thread_ticket() {
    return crash_ticket;
}

std::string_view write_crash_output(const crash_facts& facts, source_position where) {
    reporting = true;
    // No other thread's output comes in between, nor after: the process ends.
    stderr_lock().seize();
    stdout_lock().seize();
    const char* data = nullptr;
    std::size_t size = 0;
    std::string_view output;
    if (facts.buffer != nullptr && facts.buffer->try_view(data, size)) {
        output = std::string_view(data, size);
        platform::write_stdout_quietly(output);
    }
    // With backtraces asked for, a crash without a message of its own gets
    // a report too, for its frames.
    const bool with_backtrace = backtrace_wanted();
    const std::string crash_message =
        facts.message.empty() && with_backtrace && platform::crash_frames().count != 0
            ? "the process crashed: " + platform::fatal_ending_text(facts.ending)
            : std::string();
    if (facts.message.empty() && crash_message.empty()) {
        return output;
    }
    char id[24];
    char line[24];
    char column[24];
    for (const std::string_view piece :
         {std::string_view("\nthread '"), facts.thread.name, std::string_view("' ("),
          format_number(facts.thread.id, id), std::string_view(") failed at "), where.file,
          std::string_view(":"), format_number(where.line, line), std::string_view(":"),
          format_number(where.column, column), std::string_view(":\n"), facts.message,
          std::string_view(crash_message), facts.detail, std::string_view("\n")}) {
        platform::write_stderr_quietly(piece);
    }
    if (with_backtrace) {
        platform::write_stderr_quietly(crash_backtrace());
    } else if (claim_backtrace_hint()) {
        platform::write_stderr_quietly(backtrace_hint);
    }
    return output;
}

void end_by_crash() {
    // No child outlives the process.
    platform::end_all_children();
    std::fflush(nullptr);
    platform::end_by_fatal(crash.ending);
}

}  // namespace vesk_test::runner
