#include "runner/execution/workers/worker_loop.hpp"

#include <atomic>
#include <cstdio>
#include <string>

#include "platform/process/workers.hpp"
#include "platform/system/fatal_endings.hpp"
#include "platform/system/process_end.hpp"
#include "platform/system/thread.hpp"
#include "platform/terminal/stdio.hpp"
#include "runner/execution/capture.hpp"
#include "runner/execution/case_process_crash.hpp"
#include "runner/execution/exit_watch.hpp"
#include "runner/execution/failure.hpp"
#include "runner/execution/workers/case_lookup.hpp"
#include "runner/execution/workers/case_reports.hpp"
#include "runner/execution/workers/worker_messages.hpp"

namespace vesk_test::runner {

namespace {

using kind = case_outcome::kind;

// What a worker runs cases from and with, set before workers are made.
case_lookup worker_cases;
execution_settings worker_settings;

// While a case runs: true, and its capture (nullptr without capture). Read
// by the ending path, on whichever thread meets the ending.
std::atomic<bool> case_running{false};
std::atomic<capture_buffer*> running_output{nullptr};

// Tells the supervisor that the running case is ending this worker, how,
// and what it had printed. Async-signal-safe.
void tell_ending(const platform::worker_ending& ending) {
    if (!case_running.load()) {
        return;
    }
    const char* data = "";
    std::size_t size = 0;
    if (capture_buffer* buffer = running_output.load();
        buffer != nullptr && !buffer->try_view(data, size)) {
        data = "";
        size = 0;
    }
    const ending_bytes how = encode(ending);
    platform::send_worker_records(
        {{worker_record_ending_kind, std::string_view(how.bytes, sizeof how.bytes)},
         {worker_record_ending, std::string_view(data, size)}});
}

// With VESK_TEST_BACKTRACE set, a crash's frames follow what the case had
// printed, as in a process per case: the crashing thread records the ending
// and its frames; they are named on the crash watch's own thread, which
// then tells the supervisor and ends the worker by the same ending.
void tell_crash_with_frames(const platform::fatal_ending& crash, const std::string& frames) {
    const char* data = "";
    std::size_t size = 0;
    capture_buffer* buffer = running_output.load();
    if (buffer == nullptr) {
        // Not captured here: the frames go where the case's own words went
        // (with a process per case, the runner captures them there).
        platform::write_stderr_quietly(frames);
    } else if (!buffer->try_view(data, size)) {
        data = "";
        size = 0;
    }
    const std::string output = buffer == nullptr ? std::string() : std::string(data, size) + frames;
    if (case_running.load()) {
        const ending_bytes how = encode(platform::ending_of(crash));
        platform::send_worker_records(
            {{worker_record_ending_kind, std::string_view(how.bytes, sizeof how.bytes)},
             {worker_record_ending, output}});
    }
}

void watch_endings() {
    if (!watch_crash_frames(tell_crash_with_frames)) {
        platform::watch_worker_endings(tell_ending);
    }
}

void on_exit_in_worker(int status) {
    if (platform::in_forked_child()) {
        // A child that a case forked: what it printf'd goes out, as exit
        // would do; the worker's handlers are not the child's to run.
        std::fflush(nullptr);
        platform::end_at_once(forked_child_status(status));
    }
    tell_ending(platform::exit_ending(status));
}

// A request that names no case of this table: the supervisor and the
// worker disagree on the table, which only a broken build can bring.
void refuse(std::string_view name) {
    case_report refused;
    refused.type = kind::failed_with_message;
    refused.message = "the worker has no test named `" + std::string(name) + "`";
    refused.next_thread_id = next_thread_id();
    platform::send_worker_records(
        {{worker_record_output, {}}, {worker_record_report, encode(refused)}});
}

void run_requested(const case_request& request, const case_descriptor& descriptor) {
    const bool hint_was_shown = enter_requested_case(request, descriptor);
    platform::set_os_thread_name(descriptor.name.view());
    capture_buffer buffer;
    // With a process per case, the runner captures the process's standard
    // output and error whole: nothing is captured here.
    capture_buffer* const output =
        worker_settings.capture && !platform::worker_output_captured() ? &buffer : nullptr;
    running_output.store(output);
    case_running.store(true);
    completed_case done = run_case_here(descriptor, worker_settings, output);
    case_running.store(false);
    running_output.store(nullptr);
    // What the case printed through C stdio reaches the run's output before
    // its report does, as it would in the runner's process.
    std::fflush(nullptr);
    case_report report = report_of(done, hint_was_shown);
    report.stderr_closed = platform::standard_error_closed();
    // Both in one write: the supervisor wakes once per case.
    const std::string encoded = encode(report);
    platform::send_worker_records(
        {{worker_record_output, done.output}, {worker_record_report, encoded}});
}

}  // namespace

void prepare_worker_cases(std::span<const case_descriptor* const> table,
                          const execution_settings& settings) {
    worker_cases = case_lookup(table);
    worker_settings = settings;
}

void serve_worker_cases() {
    watch_endings();
    platform::call_on_exit(on_exit_in_worker);
    while (const auto bytes = platform::next_worker_request()) {
        const auto request = decode_request(*bytes);
        if (!request) {
            refuse("");
            continue;
        }
        const case_descriptor* descriptor = worker_cases.find(request->name);
        if (descriptor == nullptr) {
            refuse(request->name);
            continue;
        }
        run_requested(*request, *descriptor);
    }
}

}  // namespace vesk_test::runner
