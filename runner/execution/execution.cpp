#include "runner/execution/execution.hpp"

#include <cstdlib>
#include <iostream>
#include <memory>
#include <typeinfo>
#include <utility>

#include "platform/system/env.hpp"
#include "runner/execution/capture.hpp"
#include "runner/execution/case_context.hpp"
#include "runner/execution/exception_type.hpp"
#include "runner/execution/exit_watch.hpp"
#include "runner/execution/failure.hpp"
#include "runner/execution/guard.hpp"
#include "runner/execution/process_end.hpp"
#include "runner/execution/skip.hpp"
#include "runner/execution/subcases.hpp"

namespace vesk_test::runner {

namespace {

using clock_type = std::chrono::steady_clock;
using kind = case_outcome::kind;

// 2097152 bytes; used when the environment variable is unset, empty or not a plain decimal number
// that fits.
constexpr std::size_t default_stack_size = 2 * 1024 * 1024;

// The exit status of a child that a case forked and that comes back through
// the case boundary, by how the body ended there.
constexpr int forked_child_passed = 0;
constexpr int forked_child_failed = 101;

// The line that names an exception which escaped the body, after its message.
std::string escaped_exception_line(const body_end& end) {
    return "an exception escaped the case: " + end.type_name + ": " + end.text.value_or("");
}

// Calls the body once and reports how it ended. A failure raised through
// fail() has already written its report; any other exception gets one here,
// with the subcase path it left.
body_end call_body_once(const case_descriptor& descriptor, bencher* timer,
                        const subcase_paths& paths) {
    body_end end;
    try {
        if (timer != nullptr) {
            std::get<bench_body>(descriptor.body)(*timer);
        } else if (const auto* body = std::get_if<plain_body>(&descriptor.body)) {
            (*body)();
        } else {
            (*std::get<callable_body>(descriptor.body))();
        }
        end_if_forked_child(forked_child_passed);
        return end;
    } catch (case_skipped& skipped) {
        end.skipped = true;
        end.skip_reason = std::move(skipped.reason);
        return end;
    } catch (const case_failure& failure) {
        end_if_forked_child(forked_child_failed);
        end.text = failure.message();
    } catch (const std::exception& e) {
        end_if_forked_child(forked_child_failed);
        end.text = e.what();
        end.type_name = readable_type_name(typeid(e));
        // The message first, as the report has always begun; then what it was.
        std::cerr << failure_report(
                         *end.text + "\n" + escaped_exception_line(end) + paths.unwound_path_note(),
                         declared_position(descriptor))
                  << std::flush;
    } catch (...) {
        end_if_forked_child(forked_child_failed);
        end.type_name = current_exception_type();
        std::cerr << failure_report("a value of type `" + end.type_name + "` was thrown" +
                                        paths.unwound_path_note(),
                                    declared_position(descriptor))
                  << std::flush;
    }
    end.failed = true;
    return end;
}

// Calls the body once for each path of its subcases (once when it has
// none), every path even when an earlier one failed: the case ends as its
// first failed path ended, or as skipped when a path skipped before any
// failed (a skip ends the paths).
body_end call_body(const case_descriptor& descriptor, bencher* timer) {
    subcase_paths paths;
    std::optional<body_end> first_failed;
    body_end end;
    do {
        paths.start_path();
        end = call_body_once(descriptor, timer, paths);
        if (end.skipped) {
            break;
        }
        if (end.failed && !first_failed) {
            first_failed = end;
        }
    } while (paths.path_left());
    return first_failed ? *first_failed : end;
}

// The failure as the CI document shows it: the message, and the type of an
// exception that escaped the body.
std::string failure_text_of(const body_end& end) {
    if (!end.text) {
        return "a value of type `" + end.type_name + "` was thrown";
    }
    if (end.type_name.empty()) {
        return *end.text;
    }
    return *end.text + "\n" + escaped_exception_line(end);
}

// A case that skipped itself ends as one never run: ignored with its reason,
// no duration, nothing of what it printed.
void end_as_skipped(completed_case& done, std::optional<std::string> reason,
                    capture_buffer* buffer) {
    done.descriptor.ignore_message = std::move(reason);
    done.outcome = case_outcome{kind::ignored, {}, {}};
    done.duration.reset();
    // Emptying the buffer here makes the later take() in run_case deliver no output.
    if (buffer != nullptr) {
        (void)buffer->take();
    }
}

std::string position_suffix(const case_descriptor& d) {
    if (d.source_path.empty()) {
        return "";
    }
    return " at " + std::string(d.source_path) + ":" + std::to_string(d.start_line) + ":" +
           std::to_string(d.start_col);
}

case_outcome with_message(std::string message) {
    return case_outcome{kind::failed_with_message, std::move(message), {}};
}

// Runs the case with the calling thread's capture on `buffer` (when set) and
// fills in its outcome and duration.
void run_body(const case_descriptor& descriptor, const execution_settings& settings,
              capture_buffer* buffer, completed_case& done) {
    const running_case running(descriptor.name.view());
    set_thread_capture(buffer);
    case_thread_context context(buffer, descriptor.name.view());
    std::optional<bencher> timer;
    if (descriptor.is_benchmark()) {
        timer.emplace(settings.measure_benchmarks);
    }
    const auto start = clock_type::now();
    body_end end = call_body(descriptor, timer ? &*timer : nullptr);
    done.elapsed = clock_type::now() - start;
    if (settings.limits) {
        done.duration = done.elapsed;
    }
    // A failure recorded on the case fails it, even when the body caught it.
    end = with_recorded_failures(std::move(end), context.close());
    // Work handed the case (in_this_case) may have skipped it.
    if (!end.skipped && context.skip_request()) {
        end.skipped = true;
        end.skip_reason = *context.skip_request();
    }
    set_thread_capture(nullptr);
    // A case that failed before it skipped stays failed.
    if (end.skipped && !end.failed) {
        end_as_skipped(done, std::move(end.skip_reason), buffer);
        return;
    }

    if (end.failed) {
        done.failure_text = failure_text_of(end);
    }
    case_outcome outcome = decide_outcome(descriptor, end);
    if (timer && settings.measure_benchmarks && outcome.type == kind::ok) {
        outcome = case_outcome{kind::bench, {}, timer->summary()};
    }
    done.outcome =
        apply_time_limit(std::move(outcome), done.duration, settings.limits, descriptor.kind);
}

// The outcome of a case whose run failed in the runner's own work (say, out
// of memory while reporting its failure) rather than in its body.
void runner_failed(case_outcome& outcome, const char* what) noexcept {
    // Set first, so that the case counts as a failure even if building the message runs out of
    // memory.
    outcome.type = kind::failed_with_message;
    try {
        outcome.message = std::string("the runner failed while running this case: ") +
                          (what != nullptr ? what : "unknown error");
    } catch (...) {
        // Short enough for the string's own storage: no allocation.
        std::string().swap(outcome.message);
        outcome.message = "out of memory";
    }
}

// Runs a case where it stands and delivers its completed case into `slot`:
// exactly one completion, whatever happens.
void run_case(const execution_settings& settings, std::uint64_t ticket, completion_queue& queue,
              completion_slot slot) noexcept {
    completed_case& done = slot.front();
    done.ticket = ticket;
    capture_buffer buffer;
    set_crash_ticket(ticket);
    try {
        run_body(done.descriptor, settings, settings.capture ? &buffer : nullptr, done);
    } catch (const std::exception& e) {
        runner_failed(done.outcome, e.what());
    } catch (...) {
        runner_failed(done.outcome, "an exception that is not a standard one");
    }
    set_thread_capture(nullptr);
    set_crash_ticket(0);
    done.output = buffer.take();
    queue.deliver(std::move(slot));
}

}  // namespace

// Where an exception that escaped the body is reported: the case's own
// declaration, or this file for a case that names none.
source_position declared_position(const case_descriptor& d) {
    if (d.source_path.empty()) {
        return here();
    }
    return {d.source_path, static_cast<std::uint32_t>(d.start_line),
            static_cast<std::uint32_t>(d.start_col)};
}

completed_case run_case_uncaptured(case_descriptor descriptor, const execution_settings& settings) {
    return run_case_here(std::move(descriptor), settings, nullptr);
}

completed_case run_case_here(case_descriptor descriptor, const execution_settings& settings,
                             capture_buffer* buffer) {
    completion_slot slot = make_completion_slot(std::move(descriptor));
    completed_case& done = slot.front();
    try {
        run_body(done.descriptor, settings, buffer, done);
    } catch (const std::exception& e) {
        runner_failed(done.outcome, e.what());
    } catch (...) {
        runner_failed(done.outcome, "an exception that is not a standard one");
    }
    set_thread_capture(nullptr);
    if (buffer != nullptr) {
        done.output = buffer->take();
    }
    return std::move(done);
}

completion_slot make_completion_slot(case_descriptor descriptor) {
    completion_slot slot;
    slot.push_back(completed_case{std::move(descriptor), {}, std::nullopt, {}, 0, {}, {}});
    return slot;
}

namespace {

// Set on the receiving thread while it serves the pump: what it delivers
// itself needs no wake.
thread_local bool serving_pump = false;

}  // namespace

void completion_queue::set_pump(completion_pump pump) {
    const std::lock_guard lock(mutex_);
    pump_ = std::move(pump);
}

void completion_queue::notify() {
    ready_.notify_one();
    if (pumping_ && !serving_pump) {
        pump_->wake();
    }
}

template <typename Ready>
bool completion_queue::wait_until(std::unique_lock<std::mutex>& lock,
                                  clock_type::time_point deadline, Ready ready) {
    if (!pump_) {
        if (deadline == clock_type::time_point::max()) {
            ready_.wait(lock, ready);
            return true;
        }
        return ready_.wait_until(lock, deadline, ready);
    }
    while (!ready()) {
        if (clock_type::now() >= deadline) {
            return false;
        }
        pumping_ = true;
        lock.unlock();
        serving_pump = true;
        pump_->serve(deadline);
        serving_pump = false;
        lock.lock();
        pumping_ = false;
    }
    return true;
}

void completion_queue::send(completed_case done) {
    completion_slot slot;
    slot.push_back(std::move(done));
    deliver(std::move(slot));
}

// Every notify below is made under the lock: once the receiver has taken
// what was sent, no sender is still inside the condition variable, so the
// queue may be destroyed (at the process's end) while a sender thread, such
// as the isolation collector, lives on.
void completion_queue::deliver(completion_slot slot) noexcept {
    const std::lock_guard lock(mutex_);
    items_.splice(items_.end(), slot);
    notify();
}

void completion_queue::post_stop(const platform::stop_request& request) {
    const std::lock_guard lock(mutex_);
    if (closed_) {
        return;
    }
    stop_ = request;
    notify();
}

void completion_queue::post_crash() {
    const std::lock_guard lock(mutex_);
    crashed_ = true;
    notify();
}

bool completion_queue::post_exit() {
    const std::lock_guard lock(mutex_);
    if (closed_) {
        return false;
    }
    exited_ = true;
    notify();
    return true;
}

void completion_queue::check_stop() {
    const std::lock_guard lock(mutex_);
    throw_if_stopped();
}

std::optional<platform::stop_request> completion_queue::close() {
    const std::lock_guard lock(mutex_);
    // Closing and taking the request under one lock leaves no gap in which a request could be
    // accepted and then lost.
    closed_ = true;
    return std::exchange(stop_, std::nullopt);
}

// Called with the lock held.
void completion_queue::throw_if_stopped() {
    if (crashed_) {
        throw run_crashed{};
    }
    if (exited_) {
        throw run_exited{};
    }
    if (stop_) {
        const platform::stop_request request = *stop_;
        stop_.reset();
        throw run_stopped{request};
    }
}

completed_case completion_queue::receive() {
    std::unique_lock lock(mutex_);
    (void)wait_until(lock, clock_type::time_point::max(),
                     [this] { return !items_.empty() || stop_ || crashed_ || exited_; });
    // A case that completed before the stop came is taken first: it is
    // reported, not counted among the stopped ones.
    if (items_.empty() || crashed_ || exited_) {
        throw_if_stopped();
    }
    completed_case done = std::move(items_.front());
    items_.pop_front();
    return done;
}

std::optional<completed_case> completion_queue::receive_until(clock_type::time_point deadline) {
    std::unique_lock lock(mutex_);
    const bool woken = wait_until(
        lock, deadline, [this] { return !items_.empty() || stop_ || crashed_ || exited_; });
    if (items_.empty() || crashed_ || exited_) {
        throw_if_stopped();
    }
    if (!woken) {
        return std::nullopt;
    }
    completed_case done = std::move(items_.front());
    items_.pop_front();
    return done;
}

std::optional<completed_case> completion_queue::receive_completion_until(
    clock_type::time_point deadline) {
    std::unique_lock lock(mutex_);
    if (!wait_until(lock, deadline, [this] { return !items_.empty(); })) {
        return std::nullopt;
    }
    completed_case done = std::move(items_.front());
    items_.pop_front();
    return done;
}

std::string quoted_escaped(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        // Plain char may be signed; without the cast, bytes from 0x80 up could be negative and
        // pass the test for less than 0x20. As it is, UTF-8 text goes through unchanged.
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\0':
                out += "\\0";
                break;
            default:
                if (byte < 0x20 || byte == 0x7F) {
                    static constexpr char hex[] = "0123456789abcdef";
                    out += "\\u{";
                    if (byte >= 0x10) {
                        out += hex[byte >> 4];
                    }
                    out += hex[byte & 0xF];
                    out += "}";
                } else {
                    out += c;
                }
        }
    }
    return out + "\"";
}

case_outcome decide_outcome(const case_descriptor& d, const body_end& end) {
    using form = expected_failure::form;
    const form mode = d.should_fail.mode;
    if (mode == form::not_expected) {
        return case_outcome{end.failed ? kind::failed : kind::ok, {}, {}};
    }
    if (!end.failed) {
        return with_message("case did not fail as expected" + position_suffix(d));
    }
    if (mode == form::any) {
        return case_outcome{kind::ok, {}, {}};
    }
    const std::string expected = quoted_escaped(d.should_fail.text);
    if (!end.text) {
        return with_message(
            "expected a failure with a text message\n"
            "found non-string value: `" +
            end.type_name +
            "`\n"
            "    expected substring: " +
            expected);
    }
    // The text may be several recorded failures joined by newlines, and a match anywhere is
    // enough. Letter case matters: "out of range" is found in "index 9 out of range" but not in
    // "Out of range".
    if (end.text->find(d.should_fail.text) != std::string::npos) {
        return case_outcome{kind::ok, {}, {}};
    }
    return with_message(
        "failure message did not contain the expected string\n"
        "   failure message: " +
        quoted_escaped(*end.text) +
        "\n"
        "expected substring: " +
        expected);
}

case_outcome apply_time_limit(case_outcome outcome,
                              std::optional<std::chrono::nanoseconds> duration,
                              const std::optional<time_limits>& limits, case_kind of_kind) {
    // Only a passing case is changed, so an earlier failure keeps its own reason. With a critical
    // limit of 500 ms, 499 ms passes and exactly 500 ms exceeds it.
    if (outcome.type == kind::ok && limits && limits->enforce && duration &&
        *duration >= limits_for(*limits, of_kind).critical) {
        outcome.type = kind::time_limit_exceeded;
    }
    return outcome;
}

std::size_t case_stack_size() {
    // Read once per process, when the first case thread starts.
    static const std::size_t size = [] {
        const auto text = platform::env_var("VESK_TEST_MIN_STACK");
        if (!text || text->empty()) {
            return default_stack_size;
        }
        std::string_view digits = *text;
        // One leading plus sign is accepted: +4096 gives 4096, a plus alone gives the default.
        if (digits.front() == '+') {
            digits.remove_prefix(1);
        }
        std::size_t value = 0;
        if (digits.empty()) {
            return default_stack_size;
        }
        for (const char c : digits) {
            // The bound keeps value * 10 + 9 within size_t whatever the next digit is. One bad
            // character discards the whole text: 4096k gives the default, not 4096.
            if (c < '0' || c > '9' || value > (SIZE_MAX - 9) / 10) {
                return default_stack_size;
            }
            value = value * 10 + static_cast<std::size_t>(c - '0');
        }
        return value;
    }();
    return size;
}

case_executor::~case_executor() {
    abandon_running();
}

std::uint64_t case_executor::start(case_descriptor descriptor) {
    const std::uint64_t ticket = next_ticket_++;
    if (descriptor.ignore || (!settings_.run_cases && !descriptor.is_benchmark())) {
        queue_.send(completed_case{std::move(descriptor),
                                   case_outcome{kind::ignored, {}, {}},
                                   std::nullopt,
                                   {},
                                   ticket,
                                   {},
                                   {}});
        return ticket;
    }
    if (descriptor.is_benchmark() && settings_.measure_benchmarks) {
        run_case(settings_, ticket, queue_, make_completion_slot(std::move(descriptor)));
        return ticket;
    }
    // What the case thread needs, in a shared place so that, should the
    // thread be refused, the case is still here to run on this thread.
    struct pending_case {
        std::string name;
        completion_slot slot;
        std::uint64_t id;
    };
    auto pending = std::make_shared<pending_case>(
        pending_case{std::string(descriptor.name.view()),
                     make_completion_slot(std::move(descriptor)), next_thread_id()});
    case_thread_starting();
    auto started =
        starter_(case_stack_size(), [pending, settings = settings_, ticket, &queue = queue_] {
            set_current_thread_identity({pending->name, pending->id});
            platform::set_os_thread_name(pending->name);
            run_case(settings, ticket, queue, std::move(pending->slot));
        });
    if (started) {
        threads_.emplace(ticket, std::move(started).value());
        return ticket;
    }
    case_thread_joined();
    // Only a thread that starts keeps an id.
    return_thread_id(pending->id);
    if (started.err().kind == platform::error_kind::would_block) {
        run_case(settings_, ticket, queue_, std::move(pending->slot));
        return ticket;
    }
    fatal("failed to spawn thread to run test: " + started.err().message);
}

void case_executor::collect(completed_case& done) {
    const auto found = threads_.find(done.ticket);
    if (found == threads_.end()) {
        return;
    }
    // The completion was delivered at the end of the thread's work, so the join waits just for its
    // last steps, such as thread-local destructors.
    const bool thread_failed = found->second.join();
    case_thread_joined();
    threads_.erase(found);
    // A thread that fails after delivery turns a pass into a failure; another outcome keeps its
    // own message.
    if (thread_failed && done.outcome.type == kind::ok) {
        done.outcome = with_message("case failed after reporting success");
    }
}

void case_executor::abandon(std::uint64_t ticket) {
    if (const auto found = threads_.find(ticket); found != threads_.end()) {
        found->second.detach();
        threads_.erase(found);
    }
}

void case_executor::abandon_running() {
    for (auto& [ticket, thread] : threads_) {
        thread.detach();
    }
    threads_.clear();
}

}  // namespace vesk_test::runner
