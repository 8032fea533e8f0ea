// Running one case: its thread, its captured output, its outcome.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/system/stop_request.hpp"
#include "platform/system/thread.hpp"
#include "runner/execution/bench.hpp"
#include "runner/execution/case.hpp"
#include "runner/execution/failure.hpp"
#include "runner/options/time_limits.hpp"

namespace vesk_test::runner {

// How one finished case ended.
struct case_outcome {
    // crashed: the case's thread or process died (a signal, an abort, a
    // terminate, a structured exception); timed_out: its own code ran past
    // VESK_TEST_TIMEOUT; stopped: the run ended while it ran (a stop from
    // outside, another case calling exit). All are reported like
    // failed_with_message.
    enum class kind {
        ok,
        failed,
        failed_with_message,
        ignored,
        bench,
        time_limit_exceeded,
        crashed,
        timed_out,
        stopped
    };
    kind type = kind::ok;
    // For failed_with_message, crashed, timed_out and stopped: the reason,
    // possibly several lines; crashed names the ending ("signal 11
    // (SIGSEGV)"), stopped what stopped it ("stopped by SIGTERM").
    std::string message;
    // For bench.
    bench_summary bench;

    // Every kind but ok, ignored and bench counts as a failure.
    bool is_failure() const {
        return type != kind::ok && type != kind::ignored && type != kind::bench;
    }
    // Failed with a reason that the runner spells out.
    bool has_message() const {
        return type == kind::failed_with_message || type == kind::crashed ||
               type == kind::timed_out || type == kind::stopped;
    }
};

// A try of a case that failed and was run again (VESK_TEST_RETRIES): what
// the reports tell of it besides the case's last try.
struct failed_try {
    case_outcome outcome;
    std::string output;
    std::string failure_text;
    std::chrono::nanoseconds elapsed{0};
};

// What a case hands to the run driver when it ends.
struct completed_case {
    case_descriptor descriptor;
    case_outcome outcome;
    // Only when durations are measured; covers the body alone.
    std::optional<std::chrono::nanoseconds> duration;
    // Everything the case printed while capture was on, its failure report included.
    std::string output;
    // Which start this completion answers.
    std::uint64_t ticket = 0;
    // Always measured, for the CI document: the body alone, as `duration`.
    std::chrono::nanoseconds elapsed{0};
    // The failure's own text when the body failed (its message, or what an
    // exception that escaped it said), for the CI document.
    std::string failure_text{};
    // The tries before this one, oldest first, when the case failed and ran
    // again; empty for a case that ran once. Filled by the run driver.
    std::vector<failed_try> earlier_tries{};

    // Passed on a retry.
    bool flaky() const { return !earlier_tries.empty() && outcome.type == case_outcome::kind::ok; }
    std::size_t tries() const { return earlier_tries.size() + 1; }
};

// A completed case's place in the completion queue, made before the case
// runs so that handing the completion over never allocates: one element,
// which holds the case until then.
using completion_slot = std::list<completed_case>;
completion_slot make_completion_slot(case_descriptor descriptor);

// Thrown once to the receiver of a completion queue after a request from
// outside to stop the run was posted to it.
struct run_stopped {
    platform::stop_request request;
};

// Thrown to the receiver of a completion queue after a crash was posted to
// it (the crash itself is in the guard's record).
struct run_crashed {};

// What the receiver of a completion queue serves itself while it waits,
// where completions come from a source it must read (worker processes):
// `serve(deadline)` waits until something came or `deadline` passed,
// delivering what came; `wake()`, from any thread, makes a serve return.
struct completion_pump {
    std::function<void(std::chrono::steady_clock::time_point deadline)> serve;
    std::function<void()> wake;
};

// Thrown to the receiver of a completion queue after exit called on a case's
// thread was posted to it (the call itself is in the exit watch's record).
struct run_exited {};

// The first-in-first-out queue of completed cases: many senders, one receiver.
class completion_queue {
  public:
    // From now on the receiver waits by serving `pump`. Set before the
    // first receive, on the receiving thread.
    void set_pump(completion_pump pump);

    void send(completed_case done);
    // Hands over the slot's one completion; never fails.
    void deliver(completion_slot slot) noexcept;

    // Hands a request to stop the run to the receiver: its next receive()
    // or receive_until() throws run_stopped (once).
    void post_stop(const platform::stop_request& request);
    // Hands a crash to the receiver: from now on every receive and
    // check_stop throws run_crashed, before anything else.
    void post_crash();
    // Hands an exit call to the receiver, as post_crash does a crash (it
    // throws run_exited); a crash posted as well comes first. False when the
    // queue is closed: the run is ending and nothing will take it.
    bool post_exit();
    // Throws run_stopped when a stop request is waiting; called before a case
    // starts, since a receive takes the completions that came before the stop
    // first.
    void check_stop();
    // Takes a stop request that no receive has taken, and from then on
    // ignores any: for a process that is about to end.
    std::optional<platform::stop_request> close();
    completed_case receive();
    // A completed case, or nullopt once `deadline` has passed.
    std::optional<completed_case> receive_until(std::chrono::steady_clock::time_point deadline);
    // The same, but a posted stop request neither wakes it nor is taken.
    std::optional<completed_case> receive_completion_until(
        std::chrono::steady_clock::time_point deadline);

  private:
    void throw_if_stopped();
    // Waits with the lock held until `ready()` or `deadline`; false when the
    // deadline came first.
    template <typename Ready>
    bool wait_until(std::unique_lock<std::mutex>& lock,
                    std::chrono::steady_clock::time_point deadline, Ready ready);
    // Called with the lock held by a sender: the receiver hears of it.
    void notify();
    std::mutex mutex_;
    std::condition_variable ready_;
    std::optional<completion_pump> pump_;
    // The receiver is serving the pump, with the lock let go.
    bool pumping_ = false;
    std::list<completed_case> items_;
    std::optional<platform::stop_request> stop_;
    bool crashed_ = false;
    bool exited_ = false;
    bool closed_ = false;
};

// What case execution needs of the run options.
struct execution_settings {
    bool capture = true;
    std::optional<time_limits> limits;
    // Off under --bench without --test: every ordinary case is reported ignored.
    bool run_cases = true;
    // Measure benchmark cases (--bench); otherwise their routine runs once.
    bool measure_benchmarks = false;
};

// How case threads are started: platform::start_thread, or a stand-in in tests.
using thread_starter =
    std::function<platform::result<platform::thread_handle>(std::size_t, std::function<void()>)>;

// Starts cases and collects them again; used by the run driver on the main thread.
class case_executor {
  public:
    case_executor(execution_settings settings, completion_queue& queue,
                  thread_starter starter = platform::start_thread)
        : settings_(std::move(settings)), queue_(queue), starter_(std::move(starter)) {}
    virtual ~case_executor();
    case_executor(const case_executor&) = delete;
    case_executor& operator=(const case_executor&) = delete;

    // Starts one case. Ignored cases are delivered at once; benchmark cases
    // run on the calling thread; others get a case thread named after them
    // (or, when a thread limit refuses one, run on the calling thread).
    // Returns the ticket that the completed case will carry.
    virtual std::uint64_t start(case_descriptor descriptor);

    // Waits for the completed case's thread and applies the join rule.
    virtual void collect(completed_case& done);

    // Lets every running case thread go: its result will never be collected.
    virtual void abandon_running();
    // Lets one case's thread go (a case past its time limit).
    void abandon(std::uint64_t ticket);

  protected:
    // Ignored cases and measured benchmarks never leave the calling thread.
    bool stays_here(const case_descriptor& descriptor) const {
        return descriptor.ignore || (!settings_.run_cases && !descriptor.is_benchmark()) ||
               (descriptor.is_benchmark() && settings_.measure_benchmarks);
    }
    std::uint64_t take_ticket() { return next_ticket_++; }
    const execution_settings& settings() const { return settings_; }
    completion_queue& queue() { return queue_; }

  private:
    execution_settings settings_;
    completion_queue& queue_;
    thread_starter starter_;
    std::uint64_t next_ticket_ = 1;
    std::map<std::uint64_t, platform::thread_handle> threads_;
};

// Runs one case on the calling thread without a capture buffer of its own
// (a case process captures at its standard output and error) and returns
// its completed case: outcome, duration, nothing captured.
completed_case run_case_uncaptured(case_descriptor descriptor, const execution_settings& settings);

// Runs one case on the calling thread with its output captured in `buffer`
// (none when nullptr) as a case thread captures it, and returns its
// completed case, the captured output taken into it.
class capture_buffer;
completed_case run_case_here(case_descriptor descriptor, const execution_settings& settings,
                             capture_buffer* buffer);

// Works out the outcome from the expected-failure form and how the body ended
// (`payload` empty when the body returned; the text, or nullopt for a
// non-text payload, when it failed).
struct body_end {
    bool failed = false;
    std::optional<std::string> text;
    std::string type_name;
    // The body skipped itself, with the reason when it gave one.
    bool skipped = false;
    std::optional<std::string> skip_reason = std::nullopt;
};
case_outcome decide_outcome(const case_descriptor& descriptor, const body_end& end);

// An ok outcome becomes time limit exceeded when limits are enforced and the
// duration reached (>=) the critical limit of the case's kind.
case_outcome apply_time_limit(case_outcome outcome,
                              std::optional<std::chrono::nanoseconds> duration,
                              const std::optional<time_limits>& limits, case_kind kind);

// Where a failure the runner reports for a case points: the case's own
// declaration, or the runner's source for a case that names none.
source_position declared_position(const case_descriptor& descriptor);

// Quotes a value with `"`, escaping quotes, backslashes and control characters.
std::string quoted_escaped(std::string_view text);

// The stack size for case threads: VESK_TEST_MIN_STACK, read once per process.
std::size_t case_stack_size();

}  // namespace vesk_test::runner
