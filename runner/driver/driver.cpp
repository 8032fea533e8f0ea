// The run driver: parse, list or run the selected cases, count, report, exit.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <iostream>
#include <map>

#include "platform/files/log_file.hpp"
#include "platform/files/temp_dir.hpp"
#include "platform/process/process.hpp"
#include "platform/system/deadline.hpp"
#include "platform/system/env.hpp"
#include "platform/system/process_end.hpp"
#include "platform/system/stop_request.hpp"
#include "platform/terminal/stdio.hpp"
#include "runner/driver/engine_run.hpp"
#include "runner/driver/homes_left.hpp"
#include "runner/driver/run.hpp"
#include "runner/driver/selection.hpp"
#include "runner/driver/sharding.hpp"
#include "runner/driver/stopping.hpp"
#include "runner/driver/tag_listing.hpp"
#include "runner/execution/capture.hpp"
#include "runner/execution/case_context.hpp"
#include "runner/execution/exit_watch.hpp"
#include "runner/execution/failure.hpp"
#include "runner/execution/guard.hpp"
#include "runner/execution/process_end.hpp"
#include "runner/execution/workers/statement_process.hpp"
#include "runner/execution/workers/worker_executor.hpp"
#include "runner/reports/ci_report.hpp"
#include "runner/reports/colour.hpp"
#include "runner/reports/format.hpp"
#include "runner/reports/machine.hpp"
#include "runner/reports/report_output.hpp"
#include "runner/reports/slowest.hpp"
#include "runner/reports/tee_writer.hpp"
#include "runner/reports/writers.hpp"

namespace vesk_test::runner {

namespace {

using clock_type = std::chrono::steady_clock;
using kind = case_outcome::kind;

// Adds the system's code when there is one, as in "message (os error 28)".
std::string error_text(const platform::error& e) {
    std::string text = e.message;
    if (e.os_code) {
        text += " (os error " + std::to_string(*e.os_code) + ")";
    }
    return text;
}

// `what` names the output that failed: the report, or the result log.
[[noreturn]] void output_failure(const platform::error& e,
                                 std::string_view what = "the test report") {
    (void)platform::write_stderr("error: failed to write " + std::string(what) + ": " +
                                 error_text(e) + "\n");
    // The same status that run_main uses for a run with failures.
    end_process(101);
}

// The command line wins over the setting, and the setting over the processor count. A count of 0
// from the system falls back to one thread.
std::size_t effective_thread_count(const run_options& options) {
    if (options.thread_count) {
        return *options.thread_count;
    }
    if (const auto setting = thread_count_setting()) {
        return *setting;
    }
    const unsigned processors = platform::logical_processors();
    return processors == 0 ? 1 : processors;
}

std::string outcome_log_text(const completed_case& done) {
    switch (done.outcome.type) {
        case kind::ok:
            return "ok";
        case kind::failed:
            return "failed";
        case kind::failed_with_message:
        case kind::crashed:
        case kind::timed_out:
        case kind::stopped:
            return "failed: " + done.outcome.message;
        case kind::ignored:
            return done.descriptor.ignore_message
                       ? "ignored: " + std::string(*done.descriptor.ignore_message)
                       : "ignored";
        case kind::time_limit_exceeded:
            return "failed (time limit exceeded)";
        case kind::bench:
            return bench_summary_text(done.outcome.bench);
    }
    return "";
}

// An explicit seed turns shuffling on by itself, even without shuffle_order. No value means that
// the cases keep their order.
std::optional<std::uint64_t> shuffle_seed(const run_options& options) {
    if (options.shuffle_seed) {
        return options.shuffle_seed;
    }
    if (!options.shuffle_order) {
        return std::nullopt;
    }
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    // A negative count would turn into a huge seed in the unsigned cast below.
    if (since_epoch.count() < 0) {
        fatal("Failed to get system time: the clock reads earlier than 1970-01-01");
    }
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count());
}

// The longest benchmark name in bytes, or 0 without benchmarks. It is taken over every declared
// case, so one that is filtered out later still widens the column.
std::size_t bench_name_width(const std::vector<case_descriptor>& all) {
    std::size_t width = 0;
    for (const case_descriptor& d : all) {
        if (d.is_benchmark()) {
            width = std::max(width, d.name.view().size());
        }
    }
    return width;
}

[[noreturn]] void list_cases(const run_options& options, std::vector<case_descriptor> cases) {
    const auto listing_failed = [](const platform::error& e) {
        (void)platform::write_stderr("error: io error when listing tests: " + error_text(e) + "\n");
        end_process(101);
    };
    std::optional<platform::log_file> log;
    if (options.log_path) {
        auto created = platform::log_file::create(*options.log_path);
        if (!created) {
            listing_failed(created.err());
        }
        log.emplace(std::move(created).value());
    }
    select_cases(options, cases);
    const auto writer = make_listing_writer(options.report_format);
    std::size_t tests = 0;
    std::size_t benchmarks = 0;
    std::size_t ignored = 0;
    if (auto r = writer->listing_start(); !r) {
        listing_failed(r.err());
    }
    const bool with_tags = listing_shows_tags(options);
    for (const case_descriptor& d : cases) {
        const char* word = d.is_benchmark() ? "benchmark" : "test";
        (d.is_benchmark() ? benchmarks : tests) += 1;
        ignored += d.ignore ? 1 : 0;
        const std::string shown = with_tags ? listed_with_tags(word, d.tags) : word;
        if (auto r = writer->listed(d, shown); !r) {
            listing_failed(r.err());
        }
        if (log) {
            if (auto r = log->write(std::string(word) + " " + std::string(d.name.view()) + "\n");
                !r) {
                listing_failed(r.err());
            }
        }
    }
    if (auto r = writer->listing_end(tests, benchmarks, ignored); !r) {
        listing_failed(r.err());
    }
    end_process(0);
}

// A case that runs: what a report of it needs should the process crash.
struct running_case_entry {
    case_descriptor descriptor;
    clock_type::time_point start;
    // When the case's own code is given up on (VESK_TEST_TIMEOUT).
    clock_type::time_point deadline = clock_type::time_point::max();
};

// A case's own code gets this long beyond VESK_TEST_TIMEOUT, so that a tool
// it runs, which the same limit ends, is reported as the tool's timeout.
constexpr std::chrono::milliseconds case_limit_grace{2000};

execution_settings execution_settings_of(const run_options& options) {
    execution_settings execution;
    execution.capture = !options.capture_disabled;
    execution.limits = options.time_limits;
    execution.run_cases = options.run_cases;
    execution.measure_benchmarks = options.run_benchmarks;
    return execution;
}

// One run of the selected cases, from set-up to the run-end step.
class run_driver {
  public:
    run_driver(const run_options& options, const engine_settings& engine,
               std::vector<case_descriptor> cases, entry_settings settings, std::string suite_name,
               isolation_mode containment)
        : options_(options),
          engine_(engine),
          all_(std::move(cases)),
          settings_(settings),
          containment_(containment),
          suite_name_(std::move(suite_name)) {}

    // True when no case failed. A request from outside to stop ends the
    // process from here.
    bool run();

    // Hands a request from outside to stop to the main thread (any thread).
    void post_stop(const platform::stop_request& request) { queue_.post_stop(request); }
    // Hands a recorded crash to the main thread (the guard's watcher).
    void post_crash() { queue_.post_crash(); }
    // Hands an exit call on a case's thread to the main thread; false when
    // the run is ending and will not take it.
    bool post_exit() { return queue_.post_exit(); }
    // Finishes the report after exit was called on a case's thread and ends
    // the process with status 101; runs on that thread while the main
    // thread is parked.
    [[noreturn]] void report_exit();

    // Ends the process with `status`, or by the request from outside to stop
    // when one came at any moment of the run and was not taken yet.
    [[noreturn]] void end_process(int status);

  private:
    bool run_cases();
    void check(const platform::result<void>& written, std::string_view what = "the test report") {
        if (!written) {
            abandon_running_cases();
            if (const auto request = queue_.close()) {
                stop_from_outside(*request);
            }
            output_failure(written.err(), what);
        }
    }
    // Lets the running cases go, ending their children and removing their homes.
    void abandon_running_cases();
    [[noreturn]] void stop_from_outside(const platform::stop_request& request);
    // Finishes the report after a crash and ends the process by it.
    [[noreturn]] void report_crash();
    // The crash lines, the running cases as crashed, the summary and the CI
    // document, as far as they can be written.
    void finish_crashed_run(const crash_facts& crash,
                            std::map<std::uint64_t, running_case_entry>::iterator culprit,
                            std::string_view output, std::vector<completed_case>& finished);
    // The result log's line of a case of a run that ends early, when there
    // is a log; a failed write is let go.
    void log_quietly(const completed_case& done);
    // The cases that completed and are still queued, as they ended.
    std::vector<completed_case> take_queued_completions();
    // Reports and counts cases that completed before the run ended early;
    // false at the first failed write.
    bool report_finished(std::vector<completed_case>& finished);
    // Reports and counts every running case as the early end left it: the
    // one with `culprit_ticket` (0: none) as `culprit` with `output`, the
    // others as `others`, each as it stood at `ended_at`, with its earlier
    // tries. Written to the result log when `logged`. False at the first
    // failed write.
    bool settle_running(std::uint64_t culprit_ticket, const case_outcome& culprit,
                        std::string_view output, const case_outcome& others, bool logged,
                        clock_type::time_point ended_at);
    // The end of the report of a run that ended early: the failure sections
    // and the summary, the cases that never started and why, the CI
    // document; as far as they can be written.
    void finish_early_run(std::string_view not_run_reason);
    // The cases not started yet, in run order.
    std::vector<case_descriptor> not_started() const;
    // The list of the slowest cases after the summary of a pretty or terse
    // report, when VESK_TEST_SLOWEST asks for one.
    platform::result<void> write_slowest();
    // Writes the CI document, when one is asked for; the error line when not.
    std::optional<std::string> write_ci_document();

    void count(completed_case done);
    // Counts and reports the failures on threads that no case was handed
    // to and that no case could take, as one failed entry of the run.
    void report_unowned_failures();
    void start(case_descriptor descriptor);
    // Notes a started case among the running ones.
    void note_running(std::uint64_t ticket, case_descriptor descriptor,
                      clock_type::time_point started);
    // The next completed case of a running one, waiting at most until
    // `deadline`; meanwhile reports the cases whose own code ran past the
    // case timeout. nullopt when the deadline passed first (or a late
    // completion of a case let go came).
    std::optional<completed_case> next_completion(clock_type::time_point deadline);
    // Reports a case past the case timeout as timed out and lets its thread go.
    void time_out(std::uint64_t ticket);
    // Gives a completed case the tries it failed before this one.
    void take_earlier_tries(completed_case& done);
    // Starts a failed case again when retries are left for it (the try is
    // kept for its report); false when `done` is its final result.
    bool run_again(completed_case& done);
    // Watches the cases started again since the last call for running long.
    template <typename Watches>
    void watch_restarted(Watches& deadlines);
    // Receives, collects, reports and counts one completed case.
    void finish(completed_case done);
    bool stop_now() const { return stopped_; }
    void run_sequential(std::vector<case_descriptor>& cases);
    void run_parallel(std::vector<case_descriptor>& cases, std::size_t threads);

    const run_options& options_;
    const engine_settings& engine_;
    std::vector<case_descriptor> all_;
    entry_settings settings_;
    // Where cases run: here, in workers, or in processes of their own.
    isolation_mode containment_;
    std::unique_ptr<report_writer> writer_;
    std::string suite_name_;
    // The writer of the CI document, when one is asked for; owned by writer_.
    ci_report_writer* ci_ = nullptr;
    std::optional<platform::log_file> log_;
    completion_queue queue_;
    std::unique_ptr<case_executor> executor_;
    run_counters counters_;
    clock_type::time_point run_clock_;
    std::map<std::uint64_t, running_case_entry> running_;
    std::optional<std::chrono::milliseconds> case_timeout_;
    // How many more times a failed case runs (VESK_TEST_RETRIES).
    std::size_t retries_ = 0;
    // The failed tries of cases running again, by the ticket of their running try.
    std::map<std::uint64_t, std::vector<failed_try>> earlier_tries_;
    // The times of the cases that ran, when VESK_TEST_SLOWEST asks for a list.
    std::optional<slowest_cases> slowest_;
    // Tickets of the tries started again that no long-running watch has yet.
    std::vector<std::uint64_t> restarted_;
    bool stopped_ = false;
    // The selected cases in run order, and how many of each were started:
    // the rest is what a run that ends early did not run.
    std::vector<case_descriptor> ordinary_;
    std::size_t ordinary_started_ = 0;
    std::vector<case_descriptor> benchmarks_;
    std::size_t benchmarks_started_ = 0;
    // The run end was written (or tried): a stop from outside after it adds
    // nothing to the report.
    bool report_ended_ = false;
};

void run_driver::count(completed_case done) {
    if (slowest_ && done.outcome.type != kind::ignored && done.outcome.type != kind::bench) {
        slowest_->note(done.descriptor.name.view(), done.elapsed);
    }
    if (done.flaky()) {
        counters_.flaky.emplace_back(done.descriptor.name.view());
    }
    counted_case entry{std::move(done.descriptor), std::move(done.output)};
    switch (done.outcome.type) {
        case kind::ok:
            ++counters_.passed;
            if (options_.show_output) {
                counters_.passes.push_back(std::move(entry));
            }
            break;
        case kind::failed:
            ++counters_.failed;
            counters_.failures.push_back(std::move(entry));
            break;
        case kind::failed_with_message:
        case kind::crashed:
        case kind::timed_out:
        case kind::stopped:
            ++counters_.failed;
            entry.output += "note: " + done.outcome.message;
            counters_.failures.push_back(std::move(entry));
            break;
        case kind::time_limit_exceeded:
            ++counters_.failed;
            counters_.time_failures.push_back(std::move(entry));
            break;
        case kind::ignored:
            ++counters_.ignored;
            counters_.ignores.push_back(std::move(entry));
            break;
        case kind::bench:
            ++counters_.measured;
            break;
    }
}

void run_driver::report_unowned_failures() {
    std::vector<std::string> reports = take_failures_outside_cases();
    if (reports.empty()) {
        return;
    }
    case_descriptor descriptor{
        .name = case_name("[threads no case was handed]"),
        .ignore = false,
        .ignore_message = std::nullopt,
        .source_path = {},
        .start_line = 0,
        .start_col = 0,
        .end_line = 0,
        .end_col = 0,
        .should_fail = {},
        .compile_fail = false,
        .no_run = false,
        .kind = case_kind::unknown,
        .body = plain_body{},
    };
    completed_case done{
        std::move(descriptor), case_outcome{kind::failed, {}, {}}, std::nullopt, {}, 0};
    for (const std::string& report : reports) {
        done.output += report;
    }
    ++counters_.total;
    check(writer_->case_result(done, counters_));
    count(std::move(done));
}

void run_driver::start(case_descriptor descriptor) {
    check(writer_->case_start(descriptor));
    case_descriptor copy = descriptor;
    const auto started = clock_type::now();
    const std::uint64_t ticket = executor_->start(std::move(descriptor));
    note_running(ticket, std::move(copy), started);
}

void run_driver::note_running(std::uint64_t ticket, case_descriptor descriptor,
                              clock_type::time_point started) {
    running_case_entry entry{std::move(descriptor), started};
    // A case in a process of its own or in a worker is ended at the limit
    // by its executor.
    if (case_timeout_ && containment_ == isolation_mode::off) {
        // Saturating: a limit beyond what the clock holds is no limit.
        const auto limit = platform::saturated_deadline_after(*case_timeout_);
        entry.deadline = limit < clock_type::time_point::max() - case_limit_grace
                             ? limit + case_limit_grace
                             : clock_type::time_point::max();
    }
    running_.emplace(ticket, std::move(entry));
}

std::optional<completed_case> run_driver::next_completion(clock_type::time_point deadline) {
    for (const auto& [ticket, entry] : running_) {
        deadline = std::min(deadline, entry.deadline);
    }
    std::optional<completed_case> done;
    if (deadline == clock_type::time_point::max()) {
        done = queue_.receive();
    } else {
        done = queue_.receive_until(deadline);
    }
    if (done && running_.count(done->ticket) == 0) {
        // A case let go at its limit that ended after all: reported already.
        done.reset();
    }
    const auto now = clock_type::now();
    std::vector<std::uint64_t> expired;
    for (const auto& [ticket, entry] : running_) {
        if (entry.deadline <= now && (!done || done->ticket != ticket)) {
            expired.push_back(ticket);
        }
    }
    for (const std::uint64_t ticket : expired) {
        time_out(ticket);
    }
    return done;
}

void run_driver::time_out(std::uint64_t ticket) {
    const auto found = running_.find(ticket);
    executor_->abandon(ticket);
    completed_case done{found->second.descriptor, {}, std::nullopt, {}, ticket, {}, {}};
    done.elapsed = clock_type::now() - found->second.start;
    running_.erase(found);
    if (options_.time_limits) {
        done.duration = done.elapsed;
    }
    done.outcome.type = kind::timed_out;
    done.outcome.message = "timed out: still running after the time limit of " +
                           shortest_plain(seconds_of(*case_timeout_)) + "s; its thread was let go";
    take_earlier_tries(done);
    if (run_again(done)) {
        return;
    }
    if (log_) {
        check(log_->write(outcome_log_text(done) + " " + std::string(done.descriptor.name.view()) +
                          "\n"),
              "the result log");
    }
    check(writer_->case_result(done, counters_));
    count(std::move(done));
    if (options_.stop_at_first_failure) {
        stopped_ = true;
    }
}

void run_driver::take_earlier_tries(completed_case& done) {
    const auto found = earlier_tries_.find(done.ticket);
    if (found != earlier_tries_.end()) {
        done.earlier_tries = std::move(found->second);
        earlier_tries_.erase(found);
    }
}

bool run_driver::run_again(completed_case& done) {
    if (!done.outcome.is_failure() || done.tries() > retries_) {
        return false;
    }
    std::vector<failed_try> tries = std::move(done.earlier_tries);
    tries.push_back(failed_try{std::move(done.outcome), std::move(done.output),
                               std::move(done.failure_text), done.elapsed});
    case_descriptor copy = done.descriptor;
    const auto started = clock_type::now();
    // A fresh try: a new case thread, or a new case process when isolated.
    const std::uint64_t ticket = executor_->start(std::move(done.descriptor));
    note_running(ticket, std::move(copy), started);
    earlier_tries_[ticket] = std::move(tries);
    restarted_.push_back(ticket);
    return true;
}

template <typename Watches>
void run_driver::watch_restarted(Watches& deadlines) {
    for (const std::uint64_t ticket : restarted_) {
        const auto running = running_.find(ticket);
        if (running != running_.end()) {
            deadlines.push_back({ticket, running->second.descriptor,
                                 platform::saturated_deadline_after(settings_.long_running_after)});
        }
    }
    restarted_.clear();
}

void run_driver::finish(completed_case done) {
    executor_->collect(done);
    running_.erase(done.ticket);
    take_earlier_tries(done);
    if (run_again(done)) {
        return;
    }
    if (log_) {
        std::string line = outcome_log_text(done) + " " + std::string(done.descriptor.name.view());
        // A benchmark measures itself; like the other reports, its line shows no case time.
        if (done.duration && done.outcome.type != kind::bench) {
            line += " <" + case_duration_text(*done.duration) + ">";
        }
        check(log_->write(line + "\n"), "the result log");
    }
    check(writer_->case_result(done, counters_));
    const bool failure = done.outcome.is_failure();
    count(std::move(done));
    if (failure && options_.stop_at_first_failure) {
        stopped_ = true;
    }
}

void run_driver::run_sequential(std::vector<case_descriptor>& cases) {
    for (case_descriptor& descriptor : cases) {
        queue_.check_stop();
        ++ordinary_started_;
        start(std::move(descriptor));
        while (!running_.empty()) {
            if (auto done = next_completion(clock_type::time_point::max())) {
                finish(std::move(*done));
            }
        }
        if (stop_now()) {
            return;
        }
    }
}

void run_driver::run_parallel(std::vector<case_descriptor>& cases, std::size_t threads) {
    struct watch {
        std::uint64_t ticket;
        case_descriptor descriptor;
        clock_type::time_point deadline;
    };
    std::deque<watch> deadlines;
    std::size_t& next = ordinary_started_;
    while (next < cases.size() || !running_.empty()) {
        while (running_.size() < threads && next < cases.size()) {
            queue_.check_stop();
            case_descriptor descriptor = std::move(cases[next++]);
            const auto deadline = platform::saturated_deadline_after(settings_.long_running_after);
            case_descriptor copy = descriptor;
            check(writer_->case_start(descriptor));
            const auto started = clock_type::now();
            const std::uint64_t ticket = executor_->start(std::move(descriptor));
            note_running(ticket, copy, started);
            deadlines.push_back(watch{ticket, std::move(copy), deadline});
        }
        std::optional<completed_case> done;
        // Until a case completes, or one past its limit leaves room for the next.
        const std::size_t running = running_.size();
        while (!done && running_.size() == running && running != 0) {
            done = next_completion(deadlines.empty() ? clock_type::time_point::max()
                                                     : deadlines.front().deadline);
            watch_restarted(deadlines);
            const auto now = clock_type::now();
            while (!deadlines.empty() && deadlines.front().deadline <= now) {
                if (running_.count(deadlines.front().ticket) != 0 &&
                    (!done || done->ticket != deadlines.front().ticket)) {
                    check(writer_->long_running(deadlines.front().descriptor));
                }
                deadlines.pop_front();
            }
        }
        if (done) {
            finish(std::move(*done));
            watch_restarted(deadlines);
        }
        if (stop_now()) {
            return;
        }
    }
}

// Tells the executor to let go first, then winds down the cases still listed. Clearing the set
// keeps a later call from waiting for them again.
void run_driver::abandon_running_cases() {
    executor_->abandon_running();
    if (!running_.empty()) {
        wind_down(queue_, running_.size(), unwind_grace);
        running_.clear();
    }
}

// A request to stop that is still waiting replaces the given status. Inside this class an
// unqualified end_process means this method, so the free function needs its namespace.
void run_driver::end_process(int status) {
    if (const auto request = queue_.close()) {
        stop_from_outside(*request);
    }
    runner::end_process(status);
}

void run_driver::stop_from_outside(const platform::stop_request& request) {
    (void)queue_.close();
    const std::size_t stopped = running_.size();
    std::vector<std::string> names;
    for (const auto& [ticket, entry] : running_) {
        names.emplace_back(entry.descriptor.name.view());
    }
    const auto stopped_at = clock_type::now();
    executor_->abandon_running();
    wind_down(queue_, stopped, unwind_grace);
    (void)platform::write_stderr(interruption_line(request.name, stopped) +
                                 stopped_case_lines(names));
    try {
        if (!report_ended_) {
            const std::string by = "stopped by " + std::string(request.name);
            const case_outcome outcome{kind::stopped, by, {}};
            // A stopped case has no result of its own: the result log keeps none.
            (void)settle_running(0, outcome, {}, outcome, false, stopped_at);
            finish_early_run("the run was " + by);
        } else if (const auto failed = write_ci_document()) {
            (void)platform::write_stderr(*failed);
        }
    } catch (...) {
        // Out of memory, say: the process ends by the request all the same.
    }
    log_.reset();
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    platform::end_by_stop_request(request);
}

bool run_driver::run() {
    try {
        return run_cases();
    } catch (const run_stopped& stop) {
        stop_from_outside(stop.request);
    } catch (const run_crashed&) {
        report_crash();
    } catch (const run_exited&) {
        // The thread that called exit sits inside exit, where the C runtime
        // may hold locks that the report would need (Windows: the one that
        // registering an exit handler takes): it writes the report itself.
        finish_exit_on_calling_thread(
            [](void* driver) { static_cast<run_driver*>(driver)->report_exit(); }, this);
    }
}

std::vector<completed_case> run_driver::take_queued_completions() {
    std::vector<completed_case> finished;
    while (auto done = queue_.receive_completion_until(clock_type::now())) {
        if (running_.count(done->ticket) == 0) {
            continue;
        }
        executor_->collect(*done);
        running_.erase(done->ticket);
        take_earlier_tries(*done);
        finished.push_back(std::move(*done));
    }
    return finished;
}

void run_driver::log_quietly(const completed_case& done) {
    if (log_) {
        (void)log_->write(outcome_log_text(done) + " " + std::string(done.descriptor.name.view()) +
                          "\n");
    }
}

bool run_driver::report_finished(std::vector<completed_case>& finished) {
    for (completed_case& done : finished) {
        log_quietly(done);
        if (!writer_->case_result(done, counters_)) {
            return false;
        }
        count(std::move(done));
    }
    return true;
}

bool run_driver::settle_running(std::uint64_t culprit_ticket, const case_outcome& culprit,
                                std::string_view output, const case_outcome& others, bool logged,
                                clock_type::time_point ended_at) {
    for (auto it = running_.begin(); it != running_.end(); ++it) {
        const bool is_culprit = culprit_ticket != 0 && it->first == culprit_ticket;
        completed_case done{it->second.descriptor,
                            is_culprit ? culprit : others,
                            std::nullopt,
                            is_culprit ? std::string(output) : std::string(),
                            it->first,
                            {},
                            {}};
        done.elapsed = ended_at - it->second.start;
        if (options_.time_limits) {
            done.duration = done.elapsed;
        }
        take_earlier_tries(done);
        if (logged) {
            log_quietly(done);
        }
        if (!writer_->case_result(done, counters_)) {
            return false;
        }
        count(std::move(done));
    }
    running_.clear();
    return true;
}

std::vector<case_descriptor> run_driver::not_started() const {
    std::vector<case_descriptor> left;
    const auto add_rest = [&left](const std::vector<case_descriptor>& cases, std::size_t started) {
        left.insert(left.end(),
                    cases.begin() + static_cast<std::ptrdiff_t>(std::min(started, cases.size())),
                    cases.end());
    };
    add_rest(ordinary_, ordinary_started_);
    add_rest(benchmarks_, benchmarks_started_);
    return left;
}

void run_driver::finish_early_run(std::string_view not_run_reason) {
    counters_.run_duration = clock_type::now() - run_clock_;
    report_ended_ = true;
    if (writer_->run_end(counters_) && write_slowest()) {
        (void)writer_->not_run(not_started(), not_run_reason);
    }
    // Written whatever the standard output took: it is the full report for CI.
    if (const auto failed = write_ci_document()) {
        platform::write_stderr_quietly(*failed);
    }
}

void run_driver::report_crash() {
    const crash_facts& crash = recorded_crash();
    std::vector<completed_case> finished = take_queued_completions();
    auto culprit = running_.find(crash.ticket);
    // A thread of no case that crashed while one case ran was that case's.
    if (culprit == running_.end() && crash.ticket == 0 && running_.size() == 1) {
        culprit = running_.begin();
    }
    crash_facts facts = crash;
    if (facts.buffer == nullptr && facts.ticket == 0 && culprit != running_.end()) {
        // A helper thread of the case crashed: what the case printed is in
        // the case's own capture.
        facts.buffer = only_open_case_output();
    }
    const std::string_view output = write_crash_output(
        facts, culprit != running_.end() ? declared_position(culprit->second.descriptor) : here());
    drop_uncaptured_output();
    try {
        finish_crashed_run(crash, culprit, output, finished);
    } catch (...) {
        // Out of memory, say: the process ends by the crash all the same.
    }
    end_by_crash();
}

void run_driver::finish_crashed_run(const crash_facts& crash,
                                    std::map<std::uint64_t, running_case_entry>::iterator culprit,
                                    std::string_view output,
                                    std::vector<completed_case>& finished) {
    const std::string ending = platform::fatal_ending_text(crash.ending);
    const char* elsewhere =
        crash.ticket != 0 || culprit != running_.end() ? "another test" : "a thread of no test";
    // Cases that completed before the crash are reported as they ended.
    if (!report_finished(finished)) {
        return;
    }
    std::string lines;
    if (running_.empty()) {
        lines = "error: the test run crashed outside any test: " + ending + "\n";
    }
    for (const auto& [ticket, entry] : running_) {
        const std::string name = "error: test `" + std::string(entry.descriptor.name.view()) + "`";
        lines += culprit != running_.end() && ticket == culprit->first
                     ? name + " crashed: " + ending + "\n"
                     : name + " was running when " + elsewhere + " crashed: " + ending + "\n";
    }
    platform::write_stderr_quietly(lines);
    const std::uint64_t culprit_ticket = culprit != running_.end() ? culprit->first : 0;
    if (!settle_running(
            culprit_ticket, case_outcome{kind::crashed, ending, {}}, output,
            case_outcome{
                kind::crashed, std::string(elsewhere) + " crashed the process: " + ending, {}},
            true, clock_type::now())) {
        return;
    }
    platform::end_all_children();
    platform::end_adopted_processes();
    platform::remove_live_temp_dirs();
    finish_early_run("the run ended after a crash");
}

void run_driver::report_exit() {
    const exit_call& call = recorded_exit_call();
    // What the cases still running print as they are ended is not theirs.
    drop_uncaptured_output();
    try {
        std::vector<completed_case> finished = take_queued_completions();
        std::string name(call.case_name);
        if (const auto running = running_.find(call.ticket);
            name.empty() && running != running_.end()) {
            name = running->second.descriptor.name.view();
        }
        platform::write_stderr_quietly(exit_call_line(name));
        std::string output;
        const char* data = nullptr;
        std::size_t size = 0;
        if (call.buffer != nullptr && call.buffer->try_view(data, size)) {
            output.assign(data, size);
        }
        const std::string who =
            name.empty() ? std::string("exit was called") : "`" + name + "` called exit";
        const auto ended_at = clock_type::now();
        if (report_finished(finished) &&
            settle_running(
                call.ticket,
                case_outcome{kind::crashed, "called exit, which ends the whole test run", {}},
                output, case_outcome{kind::stopped, "stopped when " + who, {}}, true, ended_at)) {
            finish_early_run("the run ended when " + who);
        }
    } catch (...) {
        // Out of memory, say: the process ends with the status all the same.
    }
    end_exited_run();
}

platform::result<void> run_driver::write_slowest() {
    const bool console = options_.report_format == report_format::pretty ||
                         options_.report_format == report_format::terse;
    if (!slowest_ || !console) {
        return {};
    }
    return report_output(false).write(slowest_->text());
}

std::optional<std::string> run_driver::write_ci_document() {
    if (!engine_.junit_file || ci_ == nullptr) {
        return std::nullopt;
    }
    return write_junit_file(*engine_.junit_file, ci_->document());
}

bool run_driver::run_cases() {
    run_clock_ = clock_type::now();
    std::size_t threads = effective_thread_count(options_);
    // Read here also to stop a run whose setting is malformed before it starts.
    case_timeout_ = case_timeout_setting();
    retries_ = retries_setting();
    (void)break_setting();
    if (const auto slowest = slowest_setting()) {
        slowest_.emplace(*slowest);
    }
    writer_context context;
    context.colour = options_.color_mode == color_mode::always ||
                     (options_.color_mode == color_mode::automatic && !options_.capture_disabled &&
                      platform::stdout_is_terminal());
    // The terminal's description is looked up only when colour will be used:
    // a run whose report goes to a file or a pipe, or whose report format has
    // no colour, reads nothing for it.
    const bool console_format = options_.report_format == report_format::pretty ||
                                options_.report_format == report_format::terse;
    if (context.colour && console_format) {
        choose_colour_facility();
    }
    context.parallel = threads > 1;
    context.bench_name_width = bench_name_width(all_);
    context.limits = options_.time_limits;
    context.show_output = options_.show_output;
    context.retries = retries_;
    writer_ = make_report_writer(options_.report_format, context);
    if (engine_.junit_file) {
        auto ci = std::make_unique<ci_report_writer>(context, suite_name_);
        ci_ = ci.get();
        writer_ = make_tee_writer(std::move(writer_), std::move(ci));
    }
    if (options_.log_path) {
        auto created = platform::log_file::create(*options_.log_path);
        if (!created) {
            (void)platform::write_stderr("error: cannot create the result log: " +
                                         platform::debug_rendering(created.err()) + "\n");
            end_process(101);
        }
        log_.emplace(std::move(created).value());
    }
    if (containment_ != isolation_mode::off) {
        // As many workers as cases may run at once, started while the run is
        // set up.
        executor_ = std::make_unique<worker_executor>(
            execution_settings_of(options_), queue_, case_timeout_setting(),
            containment_plan{containment_ == isolation_mode::per_case,
                             std::min(threads, all_.size())});
    } else {
        executor_ = std::make_unique<case_executor>(execution_settings_of(options_), queue_);
    }

    // The table is not needed after this: selected and split in place, not
    // copied, since a copy of thousands of descriptors costs fresh pages of memory.
    const std::size_t declared = all_.size();
    ordinary_ = std::move(all_);
    std::vector<case_descriptor>& ordinary = ordinary_;
    select_cases(options_, ordinary);
    if (engine_.shard) {
        keep_shard_cases(ordinary, *engine_.shard);
    }
    std::vector<case_descriptor>& benchmarks = benchmarks_;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < ordinary.size(); ++i) {
        case_descriptor& d = ordinary[i];
        if (options_.run_benchmarks && d.is_benchmark()) {
            d.name.set_padded(true);
            benchmarks.push_back(std::move(d));
        } else {
            if (kept != i) {
                ordinary[kept] = std::move(d);
            }
            ++kept;
        }
    }
    ordinary.erase(ordinary.begin() + static_cast<std::ptrdiff_t>(kept), ordinary.end());
    counters_.total = ordinary.size() + benchmarks.size();
    counters_.filtered_out = declared - counters_.total;
    const std::optional<std::uint64_t> seed = shuffle_seed(options_);
    check(writer_->run_start(counters_.total, seed));
    if (seed) {
        shuffle_cases(ordinary, *seed);
    }
    threads = effective_thread_count(options_);
    if (threads == 1) {
        run_sequential(ordinary);
    } else {
        run_parallel(ordinary, threads);
    }
    if (!stop_now()) {
        for (case_descriptor& descriptor : benchmarks) {
            queue_.check_stop();
            ++benchmarks_started_;
            start(std::move(descriptor));
            finish(queue_.receive());
            // A benchmark that failed and runs again.
            while (!running_.empty()) {
                if (auto done = next_completion(clock_type::time_point::max())) {
                    finish(std::move(*done));
                }
            }
        }
    }
    abandon_running_cases();
    // What tools left running and was re-parented to the runner ends with the run.
    platform::end_adopted_processes();
    counters_.run_duration = clock_type::now() - run_clock_;
    // A home that its case could not remove (something it started still
    // held a file in it) gets one more try now that every case is over.
    platform::remove_live_temp_dirs();
    report_homes_left();
    report_unowned_failures();
    report_ended_ = true;
    const auto ended = writer_->run_end(counters_);
    if (!ended) {
        if (const auto request = queue_.close()) {
            stop_from_outside(*request);
        }
        output_failure(ended.err());
    }
    check(write_slowest());
    if (const auto failed = write_ci_document()) {
        (void)platform::write_stderr(*failed);
        end_process(101);
    }
    return ended.value();
}

// The driver's own copy of the case table, which it filters and orders.
std::vector<case_descriptor> copy_of(std::span<const case_descriptor* const> cases) {
    std::vector<case_descriptor> working;
    working.reserve(cases.size());
    for (const case_descriptor* descriptor : cases) {
        working.push_back(*descriptor);
    }
    return working;
}

// Starts what the asked containment needs; off when it cannot be had.
isolation_mode contain(isolation_mode asked, std::span<const case_descriptor* const> cases,
                       const run_options& options) {
    const containment_plan plan{asked == isolation_mode::per_case,
                                std::min(effective_thread_count(options), cases.size())};
    const bool started =
        asked != isolation_mode::off && start_workers(cases, execution_settings_of(options), plan);
    return started ? asked : isolation_mode::off;
}

}  // namespace

void run_main(int argc, char** argv, std::span<const case_descriptor* const> cases,
              entry_settings settings) {
    platform::init_process_streams();
    platform::remember_runner_process();
    install_capture_dispatcher();
    const auto args = platform::process_arguments(argc, argv);
    if (!args) {
        fatal("a process argument is not valid Unicode");
    }
    parse_outcome parsed = parse_command_line(*args);
    if (std::holds_alternative<help_shown>(parsed)) {
        end_process(0);
    }
    if (const auto* rejected = std::get_if<option_error>(&parsed)) {
        (void)platform::write_stderr("error: " + rejected->message + "\n");
        end_process(101);
    }
    const run_options& options = std::get<run_options>(parsed);
    // A process started again for a death check's statement, or a worker
    // started by a runner (Windows), reads the same options to find its
    // cases, and ends here.
    serve_if_statement_process(cases, execution_settings_of(options));
    serve_if_worker(cases, execution_settings_of(options));
    if (options.list_only) {
        list_cases(options, copy_of(cases));
    }
    // Read before anything of the run is made, so that a value it does not
    // take stops the run at its start, whatever else is asked.
    const isolation_mode asked = isolation_setting(platform::env_var);
    const engine_settings engine = engine_settings_or_stop();
    if (const auto failed = begin_engine_run(engine)) {
        (void)platform::write_stderr(*failed);
        end_process(101);
    }
    // Before any thread starts, and before the crash guard, whose handlers are
    // not a case process's. Before the driver's copy of the case table too,
    // which every case process would otherwise be forked with again.
    // --force-run-in-process keeps every case here.
    const isolation_mode containment =
        contain(options.force_in_process ? isolation_mode::off : asked, cases, options);
    // Lives until the process ends: cases abandoned at the first failure
    // or at a report-write error may still fail, and still send to the
    // driver's completion queue.
    static std::optional<run_driver> driver;
    driver.emplace(options, engine, copy_of(cases), settings,
                   suite_name_of(args->empty() ? std::string_view() : args->front()), containment);
    // Before the watcher starts: a stop sweeps what was adopted.
    platform::adopt_orphans();
    // Before any case thread starts: a stop signal that reaches a case thread
    // is handed to the watcher too.
    platform::watch_stop_requests(
        [](const platform::stop_request& request) { driver->post_stop(request); }, stop_deadline);
    watch_exit_calls([] { return driver->post_exit(); });
    // The crash guard shares the stop watcher's thread.
    guard_against_crashes([] { driver->post_crash(); });
    const bool succeeded = driver->run();
    const bool failed_outside_cases = report_failures_outside_cases();
    driver->end_process(succeeded && !failed_outside_cases ? 0 : 101);
}

}  // namespace vesk_test::runner
