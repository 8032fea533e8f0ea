/*
 * Carries a case to another process and its result back: the request takes the name, thread id and
 * hint state there, and the report brings the outcome, times and updated state to the runner's
 * completed case. What enter_requested_case returns must reach report_of, or a hint shown earlier
 * would count as this case's. The remaining functions word how a process ended.
 */
#include "runner/execution/workers/case_reports.hpp"

#include "platform/system/ending_names.hpp"
#include "runner/execution/failure.hpp"

namespace vesk_test::runner {

case_request request_for(const case_descriptor& descriptor) {
    case_request request;
    request.name = std::string(descriptor.name.view());
    request.thread_id = next_thread_id();
    // The hint ends the first failure report of the run, whichever process writes it.
    request.hint_shown = backtrace_hint_shown();
    return request;
}

bool enter_requested_case(const case_request& request, const case_descriptor& descriptor) {
    if (request.hint_shown) {
        (void)claim_backtrace_hint();
    }
    set_current_thread_identity({descriptor.name.view(), request.thread_id});
    // The case itself holds the requested id: given 7, numbering here goes on from 8.
    skip_thread_ids_to(request.thread_id + 1);
    return backtrace_hint_shown();
}

case_report report_of(const completed_case& done, bool hint_was_shown) {
    case_report report;
    report.type = done.outcome.type;
    report.message = done.outcome.message;
    report.duration = done.duration;
    report.elapsed = done.elapsed;
    if (done.outcome.type == case_outcome::kind::ignored && done.descriptor.ignore_message) {
        report.ignore_message = std::string(*done.descriptor.ignore_message);
    }
    report.hint_shown = !hint_was_shown && backtrace_hint_shown();
    report.next_thread_id = next_thread_id();
    report.failure_text = done.failure_text;
    return report;
}

void take_report(completed_case& done, const case_report& report) {
    done.outcome = case_outcome{report.type, report.message, {}};
    done.failure_text = report.failure_text;
    done.duration = report.duration;
    done.elapsed = report.elapsed;
    // Without a reason in the report, the descriptor keeps the ignore message it had.
    if (report.ignore_message) {
        done.descriptor.ignore_message = *report.ignore_message;
    }
    if (report.hint_shown) {
        (void)claim_backtrace_hint();
    }
    skip_thread_ids_to(report.next_thread_id);
}

std::string ending_text(int signal, int exit_status) {
    return ending_text(signal, 0, exit_status);
}

// A signal wins over an exception code, and the exit status is named only when both are 0.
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
        // Adding 1000 keeps the leading zeros: 2050 ms leaves 50, "1050" becomes "050", then "05",
        // giving "2.05s". The remainder is not 0, so the trimming stops at a digit.
        std::string fraction = std::to_string(1000 + ms % 1000).substr(1);
        while (fraction.back() == '0') {
            fraction.pop_back();
        }
        seconds += "." + fraction;
    }
    return "timed out after " + seconds + "s";
}

}  // namespace vesk_test::runner
