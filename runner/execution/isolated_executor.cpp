#include "runner/execution/isolated_executor.hpp"

#include <cstdio>
#include <memory>
#include <new>

#include "platform/process/case_processes.hpp"
#include "platform/process/death_child.hpp"
#include "platform/system/process_end.hpp"
#include "runner/execution/capture.hpp"
#include "runner/execution/case_process_crash.hpp"
#include "runner/execution/case_process_messages.hpp"
#include "runner/execution/failure.hpp"
#include "runner/execution/workers/case_lookup.hpp"
#include "runner/execution/workers/case_reports.hpp"

namespace vesk_test::runner {

namespace {

using kind = case_outcome::kind;

// What a case process needs of the runner: the caller's case table and the
// run's settings, set before the server starts.
case_lookup case_table;
execution_settings process_settings;

std::uint64_t chosen_death_check = 0;

const case_descriptor* find_case(std::string_view name) {
    return case_table.find(name);
}

void remember_case_table(std::span<const case_descriptor* const> table) {
    case_table = case_lookup(table);
}

// Runs in the case process: the case, then its report to the runner.
void run_requested_case(std::string_view bytes) {
    const auto request = decode_request(bytes);
    const case_descriptor* descriptor = request ? find_case(request->name) : nullptr;
    if (request && request->death_check != 0) {
        // Started again for one death check: the statement ends the
        // process, or the case never gets there.
        chosen_death_check = request->death_check;
        if (descriptor != nullptr) {
            set_current_thread_identity({descriptor->name.view(), request->thread_id});
            (void)run_case_uncaptured(*descriptor, process_settings);
        }
        platform::end_statement_process();
    }
    if (descriptor == nullptr) {
        platform::end_case_process();
    }
    const bool hint_was_shown = enter_requested_case(*request, *descriptor);
    // With VESK_TEST_BACKTRACE set, a crash's frames follow what the case
    // printed; a death check's statement process keeps a crash's default
    // effect, which is what its check looks for.
    report_crash_frames_in_case_process();
    const completed_case done = run_case_uncaptured(*descriptor, process_settings);
    case_report report = report_of(done, hint_was_shown);
    report.stderr_closed = platform::standard_error_closed();
    platform::send_case_report(encode(report));
    platform::end_case_process();
}

// Appends what the runner read of a case process's output, a line at a time:
// a read joins the case's writes, and once the buffer is cut only short
// writes are kept, so that the case's last words (its failure report) still
// fit after a flood as they do in a case thread's capture.
void append_by_line(capture_buffer& buffer, std::string_view bytes) {
    while (!bytes.empty()) {
        const std::size_t end = bytes.find('\n');
        const std::size_t size = end == std::string_view::npos ? bytes.size() : end + 1;
        buffer.append(bytes.substr(0, size));
        bytes.remove_prefix(size);
    }
}

// Ends the output's last line, when it has one without a newline, so that
// what the runner adds starts a line of its own; then adds `more`. Out of
// memory, the output stays as it is.
void add_on_own_line(std::string& output, std::string_view more) noexcept {
    try {
        if (!output.empty() && output.back() != '\n') {
            output += '\n';
        }
        output += more;
    } catch (const std::bad_alloc&) {
    }
}

// A case process that ended without a report: crashed, or ended at its
// limit. Its time is the runner's, from its start to its end, as the default
// mode gives a case that never came back.
void complete_unreported(completed_case& done, const platform::case_process_end& end,
                         std::optional<std::chrono::milliseconds> limit,
                         std::chrono::steady_clock::time_point started, bool measured) {
    done.outcome =
        end.timed_out && limit
            ? case_outcome{kind::timed_out, timeout_text(*limit), {}}
            : case_outcome{
                  kind::crashed, ending_text(end.signal, end.exception_code, end.exit_status), {}};
    done.elapsed = std::chrono::steady_clock::now() - started;
    if (measured) {
        done.duration = done.elapsed;
    }
    // The note that names the ending starts a line of its own.
    add_on_own_line(done.output, "");
}

// Turns how a case process ended into its completed case.
void complete(completed_case& done, const platform::case_process_end& end,
              std::optional<std::chrono::milliseconds> limit,
              std::chrono::steady_clock::time_point started, bool measured) {
    const std::optional<case_report> report =
        end.report && !(end.timed_out && limit) ? decode_report(*end.report) : std::nullopt;
    if (!report) {
        complete_unreported(done, end, limit, started, measured);
        return;
    }
    take_report(done, *report);
    if (report->stderr_closed && !report->failure_text.empty()) {
        // The case closed its standard error before its failure report was
        // written there: the report still shows the failure.
        add_on_own_line(done.output, report->failure_text + "\n");
    }
    if (report->type == kind::ignored) {
        // Only a case that skipped itself comes back ignored: like one never
        // run, nothing of what it printed is kept.
        done.output.clear();
    }
}

// A case started in a process of its own, until its end is delivered.
struct case_process_run {
    completion_slot slot;
    // What it writes, when captured.
    std::shared_ptr<capture_buffer> output;
    std::uint64_t ticket;
    std::optional<std::chrono::milliseconds> limit;
    std::chrono::steady_clock::time_point started;
    // Durations are measured (time limits are on).
    bool measured;

    void finish(const platform::case_process_end& end, completion_queue& queue) {
        completed_case& done = slot.front();
        done.ticket = ticket;
        if (output) {
            done.output = output->take();
        }
        complete(done, end, limit, started, measured);
        queue.deliver(std::move(slot));
    }
};

}  // namespace

void serve_if_case_process(std::span<const case_descriptor* const> table,
                           const execution_settings& settings) {
    remember_case_table(table);
    process_settings = settings;
    platform::serve_if_statement_process(run_requested_case);
    platform::serve_if_case_process(run_requested_case);
}

std::uint64_t death_check_to_run() {
    return chosen_death_check;
}

bool start_case_processes(std::span<const case_descriptor* const> table,
                          const execution_settings& settings) {
    remember_case_table(table);
    process_settings = settings;
    return platform::start_fork_server(run_requested_case);
}

std::uint64_t isolated_executor::start(case_descriptor descriptor) {
    if (stays_here(descriptor) || descriptor.is_benchmark()) {
        return case_executor::start(std::move(descriptor));
    }
    const std::uint64_t ticket = take_ticket();
    const case_request request = request_for(descriptor);
    auto run = std::make_shared<case_process_run>(
        case_process_run{make_completion_slot(std::move(descriptor)),
                         settings().capture ? std::make_shared<capture_buffer>() : nullptr, ticket,
                         limit_, std::chrono::steady_clock::now(), settings().limits.has_value()});
    platform::case_output_sink sink;
    if (run->output) {
        sink = [output = run->output](std::string_view bytes) { append_by_line(*output, bytes); };
    }
    platform::launch_case_process(ticket, encode(request), std::move(sink), limit_,
                                  [run, &queue = queue()](const platform::case_process_end& end) {
                                      run->finish(end, queue);
                                  });
    return ticket;
}

void isolated_executor::abandon_running() {
    case_executor::abandon_running();
    platform::end_case_processes();
}

}  // namespace vesk_test::runner
