// What both ways of running cases in other processes (a worker that runs
// case after case, a process per case) share: the request that sends a case
// there, the report made of how it ran, that report taken back into the
// runner's completed case, and the words that name a process's ending.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "runner/execution/case_process_messages.hpp"
#include "runner/execution/execution.hpp"

namespace vesk_test::runner {

// The request that runs `descriptor` elsewhere as the runner's next case
// thread would run it, with the backtrace hint shown at most once a run.
case_request request_for(const case_descriptor& descriptor);

// In the process that runs it, before the case: the case takes the thread
// id and the state of the backtrace hint that the runner gave it. Answers
// whether the hint had been shown, for report_of.
bool enter_requested_case(const case_request& request, const case_descriptor& descriptor);

// In the process that ran it: the report of a case that ran to its end.
// `hint_was_shown`: the hint had been shown before the case ran.
case_report report_of(const completed_case& done, bool hint_was_shown);

// In the runner: takes a case's report into its completed case (outcome,
// failure, times, the reason of a case that skipped itself), and the hint
// and thread ids the case used.
void take_report(completed_case& done, const case_report& report);

// The failure text of a process that ended without a report: "signal 11
// (SIGSEGV)", "exception 0xC0000005 (EXCEPTION_ACCESS_VIOLATION)" or "exit
// status 3"; for one ended at its limit, "timed out after 2.5s".
std::string ending_text(int signal, int exit_status);
std::string ending_text(int signal, std::uint32_t exception_code, int exit_status);
std::string timeout_text(std::chrono::milliseconds limit);

}  // namespace vesk_test::runner
