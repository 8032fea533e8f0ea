// The run driver: parse, list or run the selected cases, count, report, exit.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <iostream>
#include <set>

#include "platform/files/log_file.hpp"
#include "platform/files/temp_dir.hpp"
#include "platform/process/process.hpp"
#include "platform/system/deadline.hpp"
#include "platform/system/env.hpp"
#include "platform/system/process_end.hpp"
#include "platform/system/stop_request.hpp"
#include "platform/terminal/stdio.hpp"
#include "runner/driver/engine_run.hpp"
#include "runner/driver/run.hpp"
#include "runner/driver/selection.hpp"
#include "runner/driver/sharding.hpp"
#include "runner/driver/stopping.hpp"
#include "runner/execution/capture.hpp"
#include "runner/execution/case_context.hpp"
#include "runner/execution/exit_watch.hpp"
#include "runner/execution/failure.hpp"
#include "runner/execution/guard.hpp"
#include "runner/execution/isolated_executor.hpp"
#include "runner/execution/process_end.hpp"
#include "runner/reports/colour.hpp"
#include "runner/reports/format.hpp"
#include "runner/reports/machine.hpp"
#include "runner/reports/tee_writer.hpp"
#include "runner/reports/writers.hpp"

namespace vesk_test::runner {

namespace {

using clock_type = std::chrono::steady_clock;
using kind = case_outcome::kind;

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
    end_process(101);
}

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

std::optional<std::uint64_t> shuffle_seed(const run_options& options) {
    if (options.shuffle_seed) {
        return options.shuffle_seed;
    }
    if (!options.shuffle_order) {
        return std::nullopt;
    }
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    if (since_epoch.count() < 0) {
        fatal("Failed to get system time: the clock reads earlier than 1970-01-01");
    }
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count());
}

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
    for (const case_descriptor& d : cases) {
        const char* word = d.is_benchmark() ? "benchmark" : "test";
        (d.is_benchmark() ? benchmarks : tests) += 1;
        ignored += d.ignore ? 1 : 0;
        if (auto r = writer->listed(d, word); !r) {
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
               std::vector<case_descriptor> cases, entry_settings settings, bool isolated)
        : options_(options),
          engine_(engine),
          all_(std::move(cases)),
          settings_(settings),
          isolated_(isolated) {}

    // True when no case failed. A request from outside to stop ends the
    // process from here.
    bool run();

    // Hands a request from outside to stop to the main thread (any thread).
    void post_stop(const platform::stop_request& request) { queue_.post_stop(request); }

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

    void count(completed_case done);
    void start(case_descriptor descriptor);
    // Receives, collects, reports and counts one completed case.
    void finish(completed_case done);
    bool stop_now() const { return stopped_; }
    void run_sequential(std::vector<case_descriptor>& cases);
    void run_parallel(std::vector<case_descriptor>& cases, std::size_t threads);

    const run_options& options_;
    const engine_settings& engine_;
    std::vector<case_descriptor> all_;
    entry_settings settings_;
    // Cases run in processes of their own.
    bool isolated_;
    std::unique_ptr<report_writer> writer_;
    // The JUnit document for the engine's file, when one is asked for.
    std::string junit_document_;
    std::optional<platform::log_file> log_;
    completion_queue queue_;
    std::unique_ptr<case_executor> executor_;
    run_counters counters_;
    std::set<std::uint64_t> running_;
    bool stopped_ = false;
};

void run_driver::count(completed_case done) {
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

void run_driver::start(case_descriptor descriptor) {
    queue_.check_stop();
    check(writer_->case_start(descriptor));
    running_.insert(executor_->start(std::move(descriptor)));
}

void run_driver::finish(completed_case done) {
    executor_->collect(done);
    running_.erase(done.ticket);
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
        start(std::move(descriptor));
        finish(queue_.receive());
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
    std::size_t next = 0;
    while (next < cases.size() || !running_.empty()) {
        while (running_.size() < threads && next < cases.size()) {
            queue_.check_stop();
            case_descriptor descriptor = std::move(cases[next++]);
            const auto deadline = platform::saturated_deadline_after(settings_.long_running_after);
            case_descriptor copy = descriptor;
            check(writer_->case_start(descriptor));
            const std::uint64_t ticket = executor_->start(std::move(descriptor));
            running_.insert(ticket);
            deadlines.push_back(watch{ticket, std::move(copy), deadline});
        }
        std::optional<completed_case> done;
        while (!done) {
            if (deadlines.empty()) {
                done = queue_.receive();
                break;
            }
            done = queue_.receive_until(deadlines.front().deadline);
            const auto now = clock_type::now();
            while (!deadlines.empty() && deadlines.front().deadline <= now) {
                if (running_.count(deadlines.front().ticket) != 0 &&
                    (!done || done->ticket != deadlines.front().ticket)) {
                    check(writer_->long_running(deadlines.front().descriptor));
                }
                deadlines.pop_front();
            }
        }
        finish(std::move(*done));
        if (stop_now()) {
            return;
        }
    }
}

void run_driver::abandon_running_cases() {
    executor_->abandon_running();
    if (!running_.empty()) {
        wind_down(queue_, running_.size(), unwind_grace);
        running_.clear();
    }
}

void run_driver::end_process(int status) {
    if (const auto request = queue_.close()) {
        stop_from_outside(*request);
    }
    runner::end_process(status);
}

void run_driver::stop_from_outside(const platform::stop_request& request) {
    (void)queue_.close();
    const std::size_t stopped = running_.size();
    executor_->abandon_running();
    wind_down(queue_, stopped, unwind_grace);
    (void)platform::write_stderr(interruption_line(request.name, stopped));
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
    }
}

bool run_driver::run_cases() {
    const auto run_clock = clock_type::now();
    std::size_t threads = effective_thread_count(options_);
    // Read here only to stop a run whose setting is malformed before it starts.
    (void)case_timeout_setting();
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
    writer_ = make_report_writer(options_.report_format, context);
    if (engine_.junit_file) {
        writer_ = make_tee_writer(std::move(writer_),
                                  make_junit_document_writer(context, junit_document_));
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
    if (isolated_) {
        executor_ = std::make_unique<isolated_executor>(execution_settings_of(options_), queue_,
                                                        case_timeout_setting());
    } else {
        executor_ = std::make_unique<case_executor>(execution_settings_of(options_), queue_);
    }

    // The table is not needed after this: selected and split in place, not
    // copied, since a copy of thousands of descriptors costs fresh pages of memory.
    const std::size_t declared = all_.size();
    std::vector<case_descriptor> ordinary = std::move(all_);
    select_cases(options_, ordinary);
    if (engine_.shard) {
        keep_shard_cases(ordinary, *engine_.shard);
    }
    std::vector<case_descriptor> benchmarks;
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
            start(std::move(descriptor));
            finish(queue_.receive());
        }
    }
    abandon_running_cases();
    // What tools left running and was re-parented to the runner ends with the run.
    platform::end_adopted_processes();
    counters_.run_duration = clock_type::now() - run_clock;
    // A home that its case could not remove (something it started still
    // held a file in it) gets one more try now that every case is over.
    platform::remove_live_temp_dirs();
    const auto ended = writer_->run_end(counters_);
    if (!ended) {
        if (const auto request = queue_.close()) {
            stop_from_outside(*request);
        }
        output_failure(ended.err());
    }
    if (engine_.junit_file) {
        if (const auto failed = write_junit_file(*engine_.junit_file, junit_document_)) {
            (void)platform::write_stderr(*failed);
            end_process(101);
        }
    }
    return ended.value();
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
    std::vector<case_descriptor> working;
    working.reserve(cases.size());
    for (const case_descriptor* descriptor : cases) {
        working.push_back(*descriptor);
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
    if (options.list_only) {
        list_cases(options, std::move(working));
    }
    const engine_settings engine = engine_settings_or_stop();
    if (const auto failed = begin_engine_run(engine)) {
        (void)platform::write_stderr(*failed);
        end_process(101);
    }
    // Both live until the process ends: cases abandoned at the first failure
    // or at a report-write error may still fail, and still send to the
    // driver's completion queue.
    // Before any thread starts, and before the guard, whose handlers are not
    // a case process's. --force-run-in-process keeps every case here.
    const bool isolated = !options.force_in_process && isolation_setting(platform::env_var) &&
                          start_case_processes(working, execution_settings_of(options));
    static std::optional<failure_guard> guard;
    if (!options.capture_disabled) {
        guard.emplace();
    }
    static std::optional<run_driver> driver;
    driver.emplace(options, engine, std::move(working), settings, isolated);
    // Before the watcher starts: a stop sweeps what was adopted.
    platform::adopt_orphans();
    // Before any case thread starts, so that each one inherits the blocked signals.
    platform::watch_stop_requests(
        [](const platform::stop_request& request) { driver->post_stop(request); }, stop_deadline);
    watch_exit_calls();
    const bool succeeded = driver->run();
    const bool failed_outside_cases = report_failures_outside_cases();
    driver->end_process(succeeded && !failed_outside_cases ? 0 : 101);
}

}  // namespace vesk_test::runner
