// What a running case knows about its failures, shared with the threads it
// hands itself to. A failure is recorded here before anything unwinds, so
// that a `catch` in the case body cannot turn it into a pass.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runner/execution/capture.hpp"
#include "runner/execution/execution.hpp"
#include "runner/execution/failure.hpp"
#include "runner/execution/handed_case.hpp"

namespace vesk_test::runner {

// One running case: its recorded failures and, while it runs, where its
// output goes. Shared: a helper thread may hold it past the case's end.
class case_context : public std::enable_shared_from_this<case_context> {
  public:
    // `output` is the case's capture buffer, or nullptr when capture is off;
    // `own_thread` names the case (its name must live while the case runs)
    // and the id of the thread it runs on.
    case_context(capture_buffer* output, thread_identity own_thread)
        : output_(output), own_thread_(own_thread) {}

    // Records a failure message and, unless `report` is empty, writes the
    // report into the case's output; false when the case has already ended.
    bool record(std::string message, std::string_view report);
    // Ends the case: nothing is recorded or written from now on. Returns
    // every failure recorded, in order.
    std::vector<std::string> close();
    // Records that work handed this case asked to skip it, with the reason.
    void request_skip(std::optional<std::string> reason);
    // The skip that handed work asked for, if any; read after close().
    const std::optional<std::optional<std::string>>& skip_request() const { return skip_; }
    // Counts a death check of the case: its number, from 1, in the order
    // the case reaches them.
    std::uint64_t count_death_check();
    // The case's name and its own thread's id, whichever thread asks: what
    // a process started again to run the case needs; nullopt once the case
    // has ended.
    std::optional<thread_identity> own_thread();
    // Where the case's output goes (nullptr with capture off).
    capture_buffer* output() const { return output_; }

  private:
    std::mutex mutex_;
    capture_buffer* output_;
    thread_identity own_thread_;
    bool open_ = true;
    std::vector<std::string> failures_;
    std::optional<std::optional<std::string>> skip_;
    std::uint64_t death_checks_ = 0;
};

// Opens a context for the case `name` that runs on the calling thread, and
// makes it the thread's case; closes it when destroyed (or at close()).
class case_thread_context {
  public:
    case_thread_context(capture_buffer* output, std::string_view name);
    ~case_thread_context();
    case_thread_context(const case_thread_context&) = delete;
    case_thread_context& operator=(const case_thread_context&) = delete;

    // Ends the case; the failures it recorded, in order.
    std::vector<std::string> close();
    // The skip that work handed this case asked for, if any (after close()).
    const std::optional<std::optional<std::string>>& skip_request() const {
        return context_->skip_request();
    }

  private:
    std::shared_ptr<case_context> context_;
    bool closed_ = false;
};

// For a crash report: the capture buffer of the only case running now, or
// nullptr (several or none, capture off, or the registry busy).
capture_buffer* only_open_case_output() noexcept;

// The case the calling thread works for: its own when it runs one, the one
// handed to it, or nullptr.
std::shared_ptr<case_context> current_case_context();

// Makes `context` the calling thread's case while it is handed over (with
// `may_end` when a failure may end the work by throwing, because the caller
// catches it); returns what it replaces, for restore_case_context.
handed_case hand_case_context(case_context* context, bool may_end);
void restore_case_context(handed_case previous);

// Records a failure of a check, expectation or fail() on the case the
// calling thread works for and writes the failure report where that case's
// output goes. A thread that works for no case while exactly one case runs
// works for that one. Where no case can be found, the report goes to the
// standard error with a line naming the thread, and the run will fail.
// Returns whether the caller may end by throwing: on a case's own thread and
// in handed-over work that catches.
bool report_check_failure(const std::string& message, source_position where);

// Whether a failed check on the calling thread may end the work by throwing
// now: not while an exception unwinds the stack (a second one would end the
// process) and not inside a no_ending section (a fixture's tear-down, whose
// destructor cannot let an exception out).
bool may_throw_here();
// Opens and closes a no_ending section on the calling thread; they nest.
void enter_no_ending();
void leave_no_ending();

// Records a skip asked for by work handed a case (with in_this_case): the
// case ends as skipped unless it failed.
void record_skip(std::optional<std::string> reason);

// The failure reports that no case could take, in order, taken once: the
// run driver reports them as a failure of the run.
std::vector<std::string> take_failures_outside_cases();

// How many failures no case could take; the run fails when there were any.
// Writes a line saying so to the standard error when there were.
bool report_failures_outside_cases();

// The outcome input with the failures the case recorded folded in: the body
// failed when any was recorded, and a failure message is all of them.
body_end with_recorded_failures(body_end end, const std::vector<std::string>& recorded);

}  // namespace vesk_test::runner
