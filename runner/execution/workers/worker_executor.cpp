#include "runner/execution/workers/worker_executor.hpp"

#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "platform/process/workers.hpp"
#include "platform/system/deadline.hpp"
#include "runner/execution/capture.hpp"
#include "runner/execution/failure.hpp"
#include "runner/execution/workers/case_reports.hpp"
#include "runner/execution/workers/worker_loop.hpp"
#include "runner/execution/workers/worker_messages.hpp"

namespace vesk_test::runner {

namespace {

using clock_type = std::chrono::steady_clock;
using kind = case_outcome::kind;

// How long workers let go at the run's end get to end by themselves (their
// exit handlers write coverage data, say) before the run ends without them.
constexpr std::chrono::seconds release_patience{5};
// How long what starts workers gets to go once the last one has.
constexpr std::chrono::milliseconds server_patience{200};

// A case handed to the workers, until its completion is delivered.
struct job {
    completion_slot slot;
    std::string request;
    std::string output;
    clock_type::time_point started;
    // The case said it is ending its worker.
    bool ending_seen = false;
    // How, when the worker could tell.
    std::optional<platform::worker_ending> ending;
    // How its first worker ended, when that one died without a word and the
    // case runs again in a fresh one.
    std::optional<std::string> first_ending;
    // With a process per case: what its process wrote, its report, and
    // what it said as it ended (a crash's frames), all taken at its end.
    std::unique_ptr<capture_buffer> captured;
    std::optional<case_report> report;
    std::string ending_output;
};

// Appends what a case's process wrote, a line at a time: a read joins the
// case's writes, and once the buffer is cut only short writes are kept, so
// that the case's last words (its failure report) still fit after a flood
// as they do in a case thread's capture.
void append_by_line(capture_buffer& buffer, std::string_view bytes) noexcept {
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

std::string ending_of(const platform::worker_end& end) {
    return ending_text(end.signal, end.windows_exception, end.exit_status);
}

}  // namespace

struct worker_executor::supervision {
    supervision(completion_queue& to, std::optional<std::chrono::milliseconds> case_limit,
                containment_plan how, bool capture, bool measure)
        : queue(to), limit(case_limit), plan(how), capture_output(capture), measured(measure) {}

    std::uint64_t start_fresh();
    void keep_ready();
    void dispatch(std::uint64_t ticket);
    void finish_process_case(std::uint64_t ticket, const platform::worker_end& end);
    void on_record(std::uint64_t worker, char type, std::string_view bytes);
    void on_end(const platform::worker_end& end);
    void on_output(std::uint64_t worker, std::string_view bytes) noexcept;
    void on_ending(std::uint64_t worker, std::uint64_t ticket, std::string_view output);
    void replace_ending_worker();
    void complete(std::uint64_t ticket, const case_report& report);
    void fail(std::uint64_t ticket, case_outcome outcome);
    void deliver(std::uint64_t ticket);

    std::mutex lock;
    completion_queue& queue;
    std::optional<std::chrono::milliseconds> limit;
    containment_plan plan;
    // With a process per case whose output the run captures: the process's
    // standard output and error are the case's output.
    bool capture_output;
    // Durations are measured (time limits are on).
    bool measured;
    std::map<std::uint64_t, job> jobs;
    // Each worker's running case (0 when idle).
    std::map<std::uint64_t, std::uint64_t> workers;
    std::vector<std::uint64_t> idle;
    std::uint64_t next_worker = 1;
    // The run is ending or stopping: no case runs again.
    bool closing = false;
};

// Called with the lock held.
std::uint64_t worker_executor::supervision::start_fresh() {
    const std::uint64_t id = next_worker++;
    workers[id] = 0;
    platform::start_worker(id, platform::worker_start{capture_output});
    return id;
}

// Called with the lock held. With a process per case, as many fresh ones
// wait as cases run at once, so that a case does not wait for its process
// to start.
void worker_executor::supervision::keep_ready() {
    while (plan.process_per_case && !closing && idle.size() < plan.at_once) {
        idle.push_back(start_fresh());
    }
}

// Called with the lock held.
void worker_executor::supervision::dispatch(std::uint64_t ticket) {
    job& j = jobs.at(ticket);
    if (capture_output && !j.captured) {
        j.captured = std::make_unique<capture_buffer>();
    }
    for (;;) {
        const bool fresh = idle.empty();
        std::uint64_t id = 0;
        if (fresh) {
            id = start_fresh();
        } else if (plan.process_per_case) {
            // The one waiting longest is the likeliest to be ready.
            id = idle.front();
            idle.erase(idle.begin());
        } else {
            id = idle.back();
            idle.pop_back();
        }
        workers[id] = ticket;
        j.started = clock_type::now();
        if (limit) {
            platform::set_worker_deadline(id, platform::saturated_deadline_after(*limit));
        }
        // A fresh worker that could not start tells so by its end.
        // With a process per case, its one case: the process ends after it.
        if (platform::send_worker_request(id, j.request, plan.process_per_case) || fresh) {
            keep_ready();
            return;
        }
        // An idle worker that is gone: its end, when it comes, is of no case.
        workers.erase(id);
    }
}

// Called with the lock held.
void worker_executor::supervision::deliver(std::uint64_t ticket) {
    const auto found = jobs.find(ticket);
    completed_case& done = found->second.slot.front();
    done.ticket = ticket;
    if (found->second.first_ending) {
        done.output = "note: its first worker died (" + *found->second.first_ending +
                      "); it ran again in a fresh worker\n" + done.output;
    }
    queue.deliver(std::move(found->second.slot));
    jobs.erase(found);
}

void worker_executor::supervision::complete(std::uint64_t ticket, const case_report& report) {
    job& j = jobs.at(ticket);
    completed_case& done = j.slot.front();
    done.output = std::move(j.output);
    take_report(done, report);
    deliver(ticket);
}

void worker_executor::supervision::fail(std::uint64_t ticket, case_outcome outcome) {
    job& j = jobs.at(ticket);
    completed_case& done = j.slot.front();
    done.output = std::move(j.output);
    done.outcome = std::move(outcome);
    done.elapsed = clock_type::now() - j.started;
    deliver(ticket);
}

void worker_executor::supervision::on_record(std::uint64_t worker, char type,
                                             std::string_view bytes) {
    const std::lock_guard guard(lock);
    const auto running = workers.find(worker);
    if (running == workers.end() || running->second == 0) {
        return;
    }
    const std::uint64_t ticket = running->second;
    job& j = jobs.at(ticket);
    if (type == worker_record_ending_kind) {
        j.ending = decode_ending(bytes);
        return;
    }
    if (type == worker_record_output) {
        j.output = std::string(bytes);
        return;
    }
    if (type == worker_record_ending) {
        if (plan.process_per_case) {
            // Taken at the process's end, which names the ending.
            j.ending_seen = true;
            j.ending_output = std::string(bytes);
        } else {
            on_ending(worker, ticket, bytes);
        }
        return;
    }
    if (type != worker_record_report) {
        return;
    }
    if (plan.process_per_case) {
        // The case is over: once what its process wrote before its report is
        // all in, and what it writes on its way out is not the case's (nor is
        // how it ends from here on). A report that cannot be read is not one:
        // the process's end names the case's ending.
        j.report = decode_report(bytes);
        if (!j.report || !platform::worker_output_precedes_records()) {
            return;
        }
        running->second = 0;
        if (limit) {
            platform::set_worker_deadline(worker, std::nullopt);
        }
        finish_process_case(ticket, platform::worker_end{});
        return;
    }
    running->second = 0;
    if (limit) {
        platform::set_worker_deadline(worker, std::nullopt);
    }
    if (closing) {
        platform::release_worker(worker);
    } else {
        idle.push_back(worker);
    }
    if (const auto report = decode_report(bytes)) {
        complete(ticket, *report);
    } else {
        fail(ticket,
             case_outcome{
                 kind::failed_with_message, "the worker sent a report that cannot be read", {}});
    }
}

// Called with the lock held. A worker is ending: the one that takes its
// place starts now, while it is torn down, and is taken last (idle workers
// are taken from the back). From the first such end on, one more idle
// worker than needed is kept: the next case after a crash goes to one that
// has long been started, not to one still starting.
void worker_executor::supervision::replace_ending_worker() {
    do {
        idle.insert(idle.begin(), start_fresh());
    } while (idle.size() < 2);
}

// Called with the lock held.
void worker_executor::supervision::on_ending(std::uint64_t worker, std::uint64_t ticket,
                                             std::string_view output) {
    job& j = jobs.at(ticket);
    j.output = std::string(output);
    if (j.ending_seen || closing) {
        j.ending_seen = true;
        return;
    }
    j.ending_seen = true;
    replace_ending_worker();
    if (j.ending && j.ending->known) {
        // It said how: the case is over now, and its worker's end, when it
        // comes, is of no case.
        workers[worker] = 0;
        const platform::worker_ending how = *j.ending;
        fail(ticket, case_outcome{kind::crashed,
                                  ending_text(how.signal, how.windows_exception, how.exit_status),
                                  {}});
    }
}

void worker_executor::supervision::on_output(std::uint64_t worker,
                                             std::string_view bytes) noexcept {
    const std::lock_guard guard(lock);
    const auto running = workers.find(worker);
    if (running == workers.end() || running->second == 0) {
        return;
    }
    if (const auto found = jobs.find(running->second);
        found != jobs.end() && found->second.captured) {
        append_by_line(*found->second.captured, bytes);
    }
}

// Called with the lock held. A case's own process sent its report, or
// ended without one: the case ends by the report or by how it ended.
void worker_executor::supervision::finish_process_case(std::uint64_t ticket,
                                                       const platform::worker_end& end) {
    job& j = jobs.at(ticket);
    completed_case& done = j.slot.front();
    if (j.captured) {
        done.output = j.captured->take();
    }
    if (j.report && !(end.timed_out && limit)) {
        take_report(done, *j.report);
        if (j.report->stderr_closed && !j.report->failure_text.empty()) {
            // The case closed its standard error before its failure report
            // was written there: the report still shows the failure.
            add_on_own_line(done.output, j.report->failure_text + "\n");
        }
        if (j.report->type == kind::ignored) {
            // Only a case that skipped itself comes back ignored: like one
            // never run, nothing of what it printed is kept.
            done.output.clear();
        }
        deliver(ticket);
        return;
    }
    // Crashed, or ended at its limit: its time is the runner's, from its
    // start to its end, as the default mode gives a case that never came
    // back; the note that names the ending starts a line of its own.
    add_on_own_line(done.output, j.ending_output);
    done.outcome = end.timed_out && limit ? case_outcome{kind::timed_out, timeout_text(*limit), {}}
                                          : case_outcome{kind::crashed, ending_of(end), {}};
    done.elapsed = clock_type::now() - j.started;
    if (measured) {
        done.duration = done.elapsed;
    }
    add_on_own_line(done.output, "");
    deliver(ticket);
}

void worker_executor::supervision::on_end(const platform::worker_end& end) {
    const std::lock_guard guard(lock);
    const auto found = workers.find(end.worker);
    if (found == workers.end()) {
        return;
    }
    const std::uint64_t ticket = found->second;
    workers.erase(found);
    std::erase(idle, end.worker);
    // The run's end may be waiting for the last workers to go.
    platform::wake_workers_server();
    if (ticket == 0) {
        return;
    }
    if (plan.process_per_case) {
        finish_process_case(ticket, end);
        return;
    }
    job& j = jobs.at(ticket);
    if (end.timed_out && limit && !closing) {
        fail(ticket, case_outcome{kind::timed_out, timeout_text(*limit), {}});
        return;
    }
    // Ended without a word of its case (killed from outside, say): the case
    // may not be the cause, so it runs once more, alone in a fresh worker.
    if (!closing && !end.not_started && !j.ending_seen && !j.first_ending) {
        j.first_ending = ending_of(end);
        j.output.clear();
        dispatch(ticket);
        return;
    }
    fail(ticket, case_outcome{kind::crashed, ending_of(end), {}});
}

void serve_if_worker(std::span<const case_descriptor* const> table,
                     const execution_settings& settings) {
    prepare_worker_cases(table, settings);
    platform::serve_if_worker(serve_worker_cases);
}

bool start_workers(std::span<const case_descriptor* const> table,
                   const execution_settings& settings, const containment_plan& plan) {
    prepare_worker_cases(table, settings);
    // Room for every case running, the workers kept ready, and one on its
    // way out (more wait for a slot to free).
    const std::size_t most_at_once =
        plan.process_per_case ? 2 * plan.at_once + 1 : plan.at_once + 1;
    return platform::start_worker_server(
        serve_worker_cases, most_at_once,
        platform::worker_start{plan.process_per_case && settings.capture});
}

worker_executor::worker_executor(execution_settings settings, completion_queue& queue,
                                 std::optional<std::chrono::milliseconds> limit,
                                 containment_plan plan)
    : case_executor(std::move(settings), queue),
      supervision_(std::make_shared<supervision>(queue, limit, plan,
                                                 plan.process_per_case && this->settings().capture,
                                                 this->settings().limits.has_value())) {
    // The listener keeps the supervision alive for as long as the
    // collecting thread may call it, which is until the process ends.
    platform::listen_to_workers(platform::worker_listener{
        [s = supervision_](std::uint64_t worker, char type, std::string_view bytes) {
            s->on_record(worker, type, bytes);
        },
        [s = supervision_](std::uint64_t worker, std::string_view bytes) {
            s->on_output(worker, bytes);
        },
        [s = supervision_](const platform::worker_end& end) { s->on_end(end); }});
    // The thread that waits for completions serves the workers itself.
    queue.set_pump(completion_pump{platform::serve_workers_until, platform::wake_workers_server});
    supervision& s = *supervision_;
    const std::lock_guard guard(s.lock);
    for (std::size_t i = 0; i < plan.at_once; ++i) {
        s.idle.push_back(s.start_fresh());
    }
}

worker_executor::~worker_executor() = default;

std::uint64_t worker_executor::start(case_descriptor descriptor) {
    if (stays_here(descriptor) || descriptor.is_benchmark()) {
        return case_executor::start(std::move(descriptor));
    }
    const std::uint64_t ticket = take_ticket();
    const case_request request = request_for(descriptor);
    supervision& s = *supervision_;
    const std::lock_guard guard(s.lock);
    job& j = s.jobs[ticket];
    j.slot = make_completion_slot(std::move(descriptor));
    j.request = encode(request);
    s.dispatch(ticket);
    return ticket;
}

void worker_executor::abandon_running() {
    case_executor::abandon_running();
    supervision& s = *supervision_;
    std::unique_lock guard(s.lock);
    s.closing = true;
    platform::stop_starting_workers();
    if (!s.jobs.empty()) {
        platform::end_all_workers();
        return;
    }
    for (const std::uint64_t worker : s.idle) {
        if (s.plan.process_per_case) {
            // Never given a case: nothing of its to wait for.
            platform::end_worker(worker);
        } else {
            platform::release_worker(worker);
        }
    }
    s.idle.clear();
    const auto deadline = clock_type::now() + release_patience;
    while (!s.workers.empty() && clock_type::now() < deadline) {
        guard.unlock();
        platform::serve_workers_until(deadline);
        guard.lock();
    }
    guard.unlock();
    platform::await_worker_servers(std::min(deadline, clock_type::now() + server_patience));
}

}  // namespace vesk_test::runner
