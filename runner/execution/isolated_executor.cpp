#include "runner/execution/isolated_executor.hpp"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "platform/process/case_processes.hpp"
#include "platform/process/death_child.hpp"
#include "platform/system/ending_names.hpp"
#include "platform/system/process_end.hpp"
#include "runner/execution/case_process_messages.hpp"
#include "runner/execution/failure.hpp"

namespace vesk_test::runner {

namespace {

using kind = case_outcome::kind;

// What a case process needs of the runner: the caller's case table and the
// run's settings, set before the server starts.
std::span<const case_descriptor* const> case_table;
execution_settings process_settings;

std::uint64_t chosen_death_check = 0;

// The table is in name order (as the library's is): each case process finds
// its case by halving, not by a walk that a large suite pays in every one.
bool case_table_in_order = false;

bool name_before(const case_descriptor* d, std::string_view name) {
    return d->name.view() < name;
}

void remember_case_table(std::span<const case_descriptor* const> table) {
    case_table = table;
    case_table_in_order = std::is_sorted(
        table.begin(), table.end(),
        [](const auto* a, const auto* b) { return a->name.view() < b->name.view(); });
}

const case_descriptor* find_case(std::string_view name) {
    if (case_table_in_order) {
        const auto found =
            std::lower_bound(case_table.begin(), case_table.end(), name, name_before);
        return found != case_table.end() && (*found)->name.view() == name ? *found : nullptr;
    }
    for (const case_descriptor* d : case_table) {
        if (d->name.view() == name) {
            return d;
        }
    }
    return nullptr;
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
    if (request->hint_shown) {
        (void)claim_backtrace_hint();
    }
    set_current_thread_identity({descriptor->name.view(), request->thread_id});
    skip_thread_ids_to(request->thread_id + 1);
    const completed_case done = run_case_uncaptured(*descriptor, process_settings);
    case_report report;
    report.type = done.outcome.type;
    report.message = done.outcome.message;
    report.duration = done.duration;
    if (done.outcome.type == kind::ignored && done.descriptor.ignore_message) {
        report.ignore_message = std::string(*done.descriptor.ignore_message);
    }
    report.hint_shown = !request->hint_shown && !claim_backtrace_hint();
    report.next_thread_id = next_thread_id();
    report.failure_text = done.failure_text;
    platform::send_case_report(encode(report));
    platform::end_case_process();
}

// Turns how a case process ended into its completed case.
void complete(completed_case& done, platform::case_process_end end,
              std::optional<std::chrono::milliseconds> limit) {
    done.output = std::move(end.output);
    const std::optional<case_report> report =
        end.report ? decode_report(*end.report) : std::nullopt;
    if (end.timed_out && limit) {
        done.outcome = case_outcome{kind::timed_out, timeout_text(*limit), {}};
        return;
    }
    if (!report) {
        done.outcome = case_outcome{
            kind::crashed, ending_text(end.signal, end.exception_code, end.exit_status), {}};
        return;
    }
    done.outcome = case_outcome{report->type, report->message, {}};
    done.failure_text = report->failure_text;
    done.duration = report->duration;
    if (report->ignore_message) {
        done.descriptor.ignore_message = *report->ignore_message;
    }
    if (report->hint_shown) {
        (void)claim_backtrace_hint();
    }
    skip_thread_ids_to(report->next_thread_id);
}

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

std::string ending_text(int signal, int exit_status) {
    return ending_text(signal, 0, exit_status);
}

std::string ending_text(int signal, std::uint32_t exception_code, int exit_status) {
    if (signal != 0) {
        return platform::signal_text(signal);
    }
    if (exception_code != 0) {
        return platform::exception_code_text(exception_code);
    }
    return "exit status " + std::to_string(exit_status);
}

std::string timeout_text(std::chrono::milliseconds limit) {
    const auto ms = limit.count();
    std::string seconds = std::to_string(ms / 1000);
    if (ms % 1000 != 0) {
        std::string fraction = std::to_string(1000 + ms % 1000).substr(1);
        while (fraction.back() == '0') {
            fraction.pop_back();
        }
        seconds += "." + fraction;
    }
    return "timed out after " + seconds + "s";
}

std::uint64_t isolated_executor::start(case_descriptor descriptor) {
    if (stays_here(descriptor) || descriptor.is_benchmark()) {
        return case_executor::start(std::move(descriptor));
    }
    const std::uint64_t ticket = take_ticket();
    case_request request;
    request.name = std::string(descriptor.name.view());
    request.thread_id = next_thread_id();
    // The hint ends the first failure report of the run, whichever process writes it.
    request.hint_shown = backtrace_hint_shown();
    auto slot = std::make_shared<completion_slot>(make_completion_slot(std::move(descriptor)));
    platform::launch_case_process(
        ticket, encode(request), settings().capture, limit_,
        [slot, ticket, limit = limit_, &queue = queue()](platform::case_process_end end) {
            completed_case& done = slot->front();
            done.ticket = ticket;
            complete(done, std::move(end), limit);
            queue.deliver(std::move(*slot));
        });
    return ticket;
}

void isolated_executor::abandon_running() {
    case_executor::abandon_running();
    platform::end_case_processes();
}

}  // namespace vesk_test::runner
