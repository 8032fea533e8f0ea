#include "runner/execution/failure.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "platform/env.hpp"
#include "platform/stdio.hpp"
#include "runner/execution/exit_marker.hpp"

namespace runner {

namespace {

// Process-wide: ids handed to case threads (main holds 1), and whether the
// backtrace hint has been printed yet.
std::atomic<std::uint64_t> thread_id_counter{2};
std::atomic<bool> hint_printed{false};

// Per thread: the name and id that failure reports show.
thread_local thread_identity this_thread{"main", 1};

bool backtrace_wanted() {
    const auto setting = platform::env_var("VESK_TEST_BACKTRACE");
    return setting && *setting != "0";
}

}  // namespace

bool claim_backtrace_hint() {
    return !hint_printed.exchange(true);
}

const thread_identity& current_thread_identity() {
    return this_thread;
}

void set_current_thread_identity(thread_identity identity) {
    this_thread = std::move(identity);
}

std::uint64_t next_thread_id() {
    return thread_id_counter.fetch_add(1);
}

std::string failure_report(std::string_view message, source_position where) {
    std::string report = "\nthread '" + this_thread.name + "' (" + std::to_string(this_thread.id) +
                         ") failed at " + std::string(where.file) + ":" +
                         std::to_string(where.line) + ":" + std::to_string(where.column) + ":\n";
    report += message;
    report += '\n';
    if (backtrace_wanted()) {
        report += "stack backtrace:\n";
        std::size_t index = 0;
        for (const std::string& frame : platform::capture_backtrace()) {
            report += "  " + std::to_string(index++) + ": " + frame + "\n";
        }
    } else if (claim_backtrace_hint()) {
        report += backtrace_hint;
    }
    return report;
}

void fail(std::string message, source_position where) {
    std::cerr << failure_report(message, where) << std::flush;
    throw case_failure(std::move(message));
}

void fatal(std::string_view message, source_position where) {
    std::cout.flush();
    (void)platform::write_stderr(failure_report(message, where));
    clear_exit_marker();
    std::_Exit(101);
}

std::string result_check_message(const platform::error& e) {
    return "result check failed: " + platform::debug_rendering(e);
}

}  // namespace runner
