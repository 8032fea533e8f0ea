#include "runner/execution/case_context.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <iostream>
#include <type_traits>

#include "platform/system/process_end.hpp"
#include "platform/terminal/stdio.hpp"
#include "runner/execution/exit_watch.hpp"
#include "runner/execution/guard.hpp"
#include "runner/execution/subcases.hpp"
#include "runner/reports/output_lock.hpp"

namespace vesk_test::runner {

namespace {

// Per thread: the case it works for. Trivially destructible, so that first
// access registers nothing.
thread_local handed_case this_thread_case{};
static_assert(std::is_trivially_destructible_v<handed_case>);

// Process-wide: the cases running now, so that a failure on a thread that
// works for no case can go to the only case running; and the failures that
// no case could take, which fail the run. Never destroyed, and built so that
// no exit handler is registered for it: it is first made when the first case
// starts, after the exit watch is in place, so exit would otherwise destroy
// it while other case threads still use it, and a handler registered then
// would run before the exit watch's (two threads that call exit at once must
// both meet the watch first: glibc's exit handlers are not safe to run on two
// threads).
struct open_case_list {
    std::mutex mutex;
    std::vector<case_context*> cases;
    std::vector<std::string> outside_reports;
};
open_case_list& open_case_registry() {
    static open_case_list* const list = new open_case_list();
    return *list;
}
std::mutex& open_cases_mutex() {
    return open_case_registry().mutex;
}
std::vector<case_context*>& open_cases() {
    return open_case_registry().cases;
}
std::atomic<std::size_t> failures_outside_cases{0};
std::vector<std::string>& reports_outside_cases() {
    return open_case_registry().outside_reports;
}

// Per thread: how deep the calling thread is in no_ending sections.
thread_local int no_ending_depth = 0;

// The line added to a failure on a thread that no case was handed to.
std::string unhanded_thread_note(const thread_identity& me) {
    return "note: this check ran on thread '" + std::string(me.name) + "' (" +
           std::to_string(me.id) +
           "), which no case was handed to (hand it one with vesk_test::case_scope or "
           "vesk_test::in_this_case)";
}

std::shared_ptr<case_context> only_open_case() {
    const std::lock_guard lock(open_cases_mutex());
    if (open_cases().size() != 1) {
        return nullptr;
    }
    return open_cases().front()->shared_from_this();
}

void write_stderr_line(std::string_view text) {
    output_guard guard(stderr_lock());
    (void)platform::write_stderr(text);
}

}  // namespace

bool case_context::record(std::string message, std::string_view report) {
    const std::lock_guard lock(mutex_);
    if (!open_) {
        return false;
    }
    failures_.push_back(std::move(message));
    if (report.empty()) {
        return true;
    }
    if (capture_buffer* output = output_.load()) {
        output->append(report);
    } else {
        // Capture is off: this thread has none, so this is the real stream.
        std::cerr << report << std::flush;
    }
    return true;
}

void case_context::request_skip(std::optional<std::string> reason) {
    const std::lock_guard lock(mutex_);
    if (open_ && !skip_) {
        skip_ = std::move(reason);
    }
}

std::uint64_t case_context::count_death_check() {
    const std::lock_guard lock(mutex_);
    return ++death_checks_;
}

std::optional<thread_identity> case_context::own_thread() {
    const std::lock_guard lock(mutex_);
    if (!open_) {
        return std::nullopt;
    }
    return own_thread_;
}

std::vector<std::string> case_context::close() {
    const std::lock_guard lock(mutex_);
    open_ = false;
    output_.store(nullptr);
    return std::move(failures_);
}

case_thread_context::case_thread_context(capture_buffer* output, std::string_view name)
    : context_(std::make_shared<case_context>(
          output, thread_identity{name, current_thread_identity().id}, this_thread_ticket())) {
    {
        const std::lock_guard lock(open_cases_mutex());
        open_cases().push_back(context_.get());
    }
    this_thread_case = handed_case{context_.get(), true, true};
}

case_thread_context::~case_thread_context() {
    if (!closed_) {
        (void)close();
    }
}

std::vector<std::string> case_thread_context::close() {
    closed_ = true;
    this_thread_case = handed_case{};
    {
        const std::lock_guard lock(open_cases_mutex());
        auto& cases = open_cases();
        cases.erase(std::remove(cases.begin(), cases.end(), context_.get()), cases.end());
    }
    return context_->close();
}

std::shared_ptr<case_context> current_case_context() {
    if (this_thread_case.context != nullptr) {
        return this_thread_case.context->shared_from_this();
    }
    return only_open_case();
}

handed_case hand_case_context(case_context* context, bool may_end) {
    const handed_case previous = this_thread_case;
    // Handing a case thread its own case changes nothing.
    if (context != nullptr && context != previous.context) {
        this_thread_case = handed_case{context, false, may_end};
    }
    return previous;
}

void restore_case_context(handed_case previous) {
    this_thread_case = previous;
}

bool report_check_failure(const std::string& failure, source_position where) {
    // Inside a subcase, the message ends naming the subcase path.
    const std::string message = failure + subcase_path_note();
    const handed_case mine = this_thread_case;
    if (mine.context == nullptr && !platform::in_forked_child()) {
        if (const std::shared_ptr<case_context> only = only_open_case()) {
            // Taken by the only case running, saying where it came from: a
            // thread an earlier case left running may fail an innocent case.
            const std::string noted =
                message + "\n" + unhanded_thread_note(current_thread_identity());
            if (only->record(noted, failure_report(noted, where))) {
                return false;
            }
        }
    }
    const std::string report = failure_report(message, where);
    if (platform::in_forked_child()) {
        // Nothing gathers a forked child's failures: the report goes to its
        // standard error (prefixed with the case) and its status says it.
        note_failure_in_forked_child();
        std::cerr << report << std::flush;
        return mine.context != nullptr && (mine.own || mine.may_end);
    }
    if (mine.context != nullptr && mine.own) {
        (void)mine.context->record(message, {});
        std::cerr << report << std::flush;
        return true;
    }
    if (mine.context != nullptr && mine.context->record(message, report)) {
        return mine.may_end;
    }
    const thread_identity me = current_thread_identity();
    const std::string full =
        report + "error: the failure above happened on thread '" + std::string(me.name) + "' (" +
        std::to_string(me.id) +
        "), which works for no running case (hand it one with "
        "vesk_test::case_scope or vesk_test::in_this_case); the run will fail\n";
    {
        const std::lock_guard lock(open_cases_mutex());
        reports_outside_cases().push_back(full);
    }
    failures_outside_cases.fetch_add(1);
    write_stderr_line(full);
    return false;
}

bool may_throw_here() {
    return no_ending_depth == 0 && std::uncaught_exceptions() == 0;
}

void enter_no_ending() {
    ++no_ending_depth;
}

void leave_no_ending() {
    --no_ending_depth;
}

void record_skip(std::optional<std::string> reason) {
    if (this_thread_case.context != nullptr) {
        this_thread_case.context->request_skip(std::move(reason));
    }
}

std::uint64_t handed_case_ticket() noexcept {
    const handed_case mine = this_thread_case;
    return mine.context != nullptr && !mine.own ? mine.context->ticket() : 0;
}

capture_buffer* handed_case_output() noexcept {
    const handed_case mine = this_thread_case;
    return mine.context != nullptr && !mine.own ? mine.context->output() : nullptr;
}

capture_buffer* only_open_case_output() noexcept {
    // Tried, not waited for: the crashed thread may have died holding it.
    std::unique_lock lock(open_cases_mutex(), std::try_to_lock);
    if (!lock.owns_lock() || open_cases().size() != 1) {
        return nullptr;
    }
    return open_cases().front()->output();
}

std::vector<std::string> take_failures_outside_cases() {
    const std::lock_guard lock(open_cases_mutex());
    return std::move(reports_outside_cases());
}

bool report_failures_outside_cases() {
    const std::size_t count = failures_outside_cases.load();
    if (count == 0) {
        return false;
    }
    write_stderr_line("error: " + std::to_string(count) +
                      (count == 1 ? " check failed" : " checks failed") +
                      " on a thread that works for no running case (reported above)\n");
    return true;
}

body_end with_recorded_failures(body_end end, const std::vector<std::string>& recorded) {
    if (recorded.empty()) {
        return end;
    }
    std::string all;
    for (const std::string& message : recorded) {
        all += all.empty() ? "" : "\n";
        all += message;
    }
    // The failure that ended the body is recorded already when it came
    // through fail(); any other exception is added.
    if (end.text && *end.text != recorded.back()) {
        all += "\n" + *end.text;
    }
    end.failed = true;
    end.text = std::move(all);
    return end;
}

}  // namespace vesk_test::runner
