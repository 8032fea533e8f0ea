#include "runner/execution/workers/worker_executor.hpp"

#include <map>
#include <mutex>
#include <vector>

#include "platform/process/workers.hpp"
#include "platform/system/deadline.hpp"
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
};

std::string ending_of(const platform::worker_end& end) {
    return ending_text(end.signal, end.windows_exception, end.exit_status);
}

}  // namespace

struct worker_executor::supervision {
    supervision(completion_queue& to, std::optional<std::chrono::milliseconds> case_limit)
        : queue(to), limit(case_limit) {}

    void dispatch(std::uint64_t ticket);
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
    std::map<std::uint64_t, job> jobs;
    // Each worker's running case (0 when idle).
    std::map<std::uint64_t, std::uint64_t> workers;
    std::vector<std::uint64_t> idle;
    std::uint64_t next_worker = 1;
    // The run is ending or stopping: no case runs again.
    bool closing = false;
};

// Called with the lock held.
void worker_executor::supervision::dispatch(std::uint64_t ticket) {
    job& j = jobs.at(ticket);
    for (;;) {
        const bool fresh = idle.empty();
        std::uint64_t id = 0;
        if (fresh) {
            id = next_worker++;
            platform::start_worker(id);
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
        if (platform::send_worker_request(id, j.request) || fresh) {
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
        on_ending(worker, ticket, bytes);
        return;
    }
    if (type != worker_record_report) {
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
        const std::uint64_t replacement = next_worker++;
        workers[replacement] = 0;
        platform::start_worker(replacement);
        idle.insert(idle.begin(), replacement);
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

void worker_executor::supervision::on_output(std::uint64_t, std::string_view) noexcept {}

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
                   const execution_settings& settings) {
    prepare_worker_cases(table, settings);
    return platform::start_worker_server(serve_worker_cases);
}

worker_executor::worker_executor(execution_settings settings, completion_queue& queue,
                                 std::optional<std::chrono::milliseconds> limit, std::size_t ahead)
    : case_executor(std::move(settings), queue),
      supervision_(std::make_shared<supervision>(queue, limit)) {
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
    for (std::size_t i = 0; i < ahead; ++i) {
        const std::uint64_t id = s.next_worker++;
        s.workers[id] = 0;
        platform::start_worker(id);
        s.idle.push_back(id);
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
    if (!s.jobs.empty()) {
        platform::end_all_workers();
        return;
    }
    for (const std::uint64_t worker : s.idle) {
        platform::release_worker(worker);
    }
    s.idle.clear();
    const auto deadline = clock_type::now() + release_patience;
    while (!s.workers.empty() && clock_type::now() < deadline) {
        guard.unlock();
        platform::serve_workers_until(deadline);
        guard.lock();
    }
}

}  // namespace vesk_test::runner
