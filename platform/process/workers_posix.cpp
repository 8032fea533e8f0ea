// The runner's side of worker processes (POSIX): each worker it starts takes
// a free slot (worker_slots_posix.hpp), whose server has its process forked
// and waiting; the thread that serves the workers reads every slot's
// records, output and answers.
#include "platform/process/workers.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <span>
#include <vector>

#include "platform/process/fork_server_posix.hpp"
#include "platform/process/worker_records.hpp"
#include "platform/process/worker_slots_posix.hpp"
#include "platform/terminal/stdio.hpp"

namespace vesk_test::platform {

namespace {

using clock_type = std::chrono::steady_clock;

struct slot_state {
    slot_channels ends;
    // Of the process its server runs now, or forks next.
    std::uint64_t generation = 1;
    // The worker that has that process; 0 while the slot is free.
    std::uint64_t worker = 0;
    // Records that came in part.
    std::string records;
};

struct worker_entry {
    // Its slot; none while it waits for one.
    std::optional<std::size_t> slot;
    // Requests sent before it had a slot (an empty one: released).
    std::vector<std::string> waiting;
    std::set<std::string> homes;
    std::optional<clock_type::time_point> deadline;
    bool timed_out = false;
};

struct collector {
    std::mutex lock;
    int wake[2] = {-1, -1};
    bool capture = false;
    // A server ended before the run did: no worker starts any more.
    bool lost = false;
    // The run is ending: servers end once their workers have.
    bool stopping = false;
    worker_listener listener;
    // What the slot servers are children of.
    pid_t helper = -1;
    std::vector<slot_state> slots;
    // Free slots, the longest free first: its process has long been forked.
    std::deque<std::size_t> free_slots;
    std::map<std::uint64_t, worker_entry> workers;
    // Workers waiting for a slot, in the order started.
    std::deque<std::uint64_t> waiting;
    // Workers that ended without a slot, with the wait status to tell.
    std::vector<std::pair<std::uint64_t, int>> ended_unplaced;
};

// Never destroyed: the serving thread may run until the process ends.
collector& the_collector() {
    static collector* const instance = new collector();
    return *instance;
}

void make_wake_pipe(collector& c) {
    if (c.wake[0] < 0 && ::pipe2(c.wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        c.wake[0] = c.wake[1] = -1;
    }
}

// Appends a request frame for the slot's current worker; an empty one tells
// it that no request follows.
void frame_request(std::string& framed, const slot_state& slot, std::string_view bytes) {
    const std::size_t at = framed.size();
    framed.resize(at + request_frame_head);
    const auto size = static_cast<std::uint32_t>(bytes.size());
    std::memcpy(framed.data() + at, &size, sizeof size);
    std::memcpy(framed.data() + at + sizeof size, &slot.generation, sizeof slot.generation);
    framed.append(bytes);
}

// Writes the requests, each framed, in one write: a frame is written whole
// (requests fit in a pipe's atomic size), so that its server can drop the
// frames a worker that died never read.
void write_requests(const slot_state& slot, std::span<const std::string> requests) {
    std::string framed;
    for (const std::string& request : requests) {
        frame_request(framed, slot, request);
    }
    std::string_view rest = framed;
    while (!rest.empty()) {
        const ssize_t wrote = ::write(slot.ends.requests, rest.data(), rest.size());
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            return;
        }
        rest.remove_prefix(static_cast<std::size_t>(wrote));
    }
}

void order_end(const slot_state& slot) {
    const slot_order order{slot.generation};
    (void)!::write(slot.ends.orders, &order, sizeof order);
}

void place(collector& c, std::uint64_t id, worker_entry& entry, std::size_t slot) {
    c.slots[slot].worker = id;
    entry.slot = slot;
    write_requests(c.slots[slot], entry.waiting);
    entry.waiting.clear();
}

// Reads what is there; false at end of file or on an error.
bool read_available(int fd, std::string& into) {
    char chunk[65536];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got > 0) {
            into.append(chunk, static_cast<std::size_t>(got));
            // A short read took all there was; the next poll tells of more.
            if (static_cast<std::size_t>(got) < sizeof chunk) {
                return true;
            }
            continue;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        return got < 0 && errno == EAGAIN;
    }
}

// What the serving thread hands the listener once the lock is let go.
struct pending_event {
    enum class what { record, output, end } kind = what::record;
    std::uint64_t worker = 0;
    char type = 0;
    std::string bytes;
    worker_end end;
};

void take_slot_output(collector& c, std::size_t index, std::vector<pending_event>& events);

void take_slot_records(collector& c, std::size_t index, std::vector<pending_event>& events) {
    // What the worker wrote before a record is handed on before it: the
    // output first, then the records.
    take_slot_output(c, index, events);
    slot_state& slot = c.slots[index];
    (void)read_available(slot.ends.records, slot.records);
    const auto found = c.workers.find(slot.worker);
    if (found == c.workers.end()) {
        slot.records.clear();
        return;
    }
    take_records(slot.records, found->second.homes, [&](char type, std::string_view bytes) {
        events.push_back(
            pending_event{pending_event::what::record, slot.worker, type, std::string(bytes), {}});
    });
}

void take_slot_output(collector& c, std::size_t index, std::vector<pending_event>& events) {
    slot_state& slot = c.slots[index];
    if (slot.ends.output < 0) {
        return;
    }
    // A piece at a time, and at most a few at each look, so that a worker
    // that floods its output never makes the runner hold more than that.
    constexpr std::size_t piece = 64 * 1024;
    constexpr int most_pieces = 16;
    for (int n = 0; n < most_pieces; ++n) {
        std::string bytes(piece, '\0');
        ssize_t got = 0;
        do {
            got = ::read(slot.ends.output, bytes.data(), bytes.size());
        } while (got < 0 && errno == EINTR);
        if (got <= 0) {
            return;
        }
        bytes.resize(static_cast<std::size_t>(got));
        if (slot.worker != 0) {
            events.push_back(
                pending_event{pending_event::what::output, slot.worker, 0, std::move(bytes), {}});
        }
        if (static_cast<std::size_t>(got) < piece) {
            return;
        }
    }
}

worker_end end_of(std::uint64_t id, int status, bool timed_out) {
    worker_end end;
    end.worker = id;
    end.timed_out = timed_out;
    if (WIFSIGNALED(status)) {
        end.signal = WTERMSIG(status);
    } else {
        end.exit_status = WEXITSTATUS(status);
        end.not_started = end.exit_status == 127 && !timed_out;
    }
    return end;
}

// The worker has ended: its records and output are all in (its server
// answered once it had reaped it), what it left of its homes goes.
void finish_worker(collector& c, std::uint64_t id, int status, std::vector<pending_event>& events) {
    const auto found = c.workers.find(id);
    if (found == c.workers.end()) {
        return;
    }
    remove_homes(found->second.homes);
    events.push_back(pending_event{
        pending_event::what::end, id, 0, {}, end_of(id, status, found->second.timed_out)});
    c.workers.erase(found);
}

void free_slot(collector& c, std::size_t index) {
    slot_state& slot = c.slots[index];
    slot.worker = 0;
    slot.records.clear();
    ++slot.generation;
    while (!c.waiting.empty()) {
        const std::uint64_t id = c.waiting.front();
        c.waiting.pop_front();
        if (const auto found = c.workers.find(id); found != c.workers.end()) {
            place(c, id, found->second, index);
            return;
        }
    }
    c.free_slots.push_back(index);
}

// A slot whose server is gone: its worker, if it had one, went with it.
void close_slot(collector& c, std::size_t index, std::vector<pending_event>& events) {
    slot_state& slot = c.slots[index];
    if (slot.worker != 0) {
        take_slot_records(c, index, events);
        finish_worker(c, slot.worker, SIGKILL, events);
    }
    for (int* fd : {&slot.ends.requests, &slot.ends.records, &slot.ends.output, &slot.ends.answers,
                    &slot.ends.orders}) {
        close_quietly(*fd);
        *fd = -1;
    }
    slot.worker = 0;
    std::erase(c.free_slots, index);
}

// A server ended before the run: killed from outside, since it outlives
// every worker it forks. Every worker is ended (each server takes its own
// with it when its orders close), and none starts any more.
void lose_servers(collector& c, std::vector<pending_event>& events) {
    if (!c.lost) {
        c.lost = true;
        write_stderr_quietly(
            "warning: the fork server ended before the run did: the cases it had started fail, "
            "and no other case can start\n");
    }
    for (std::size_t index = 0; index < c.slots.size(); ++index) {
        close_slot(c, index, events);
    }
    c.free_slots.clear();
    for (const std::uint64_t id : c.waiting) {
        c.ended_unplaced.emplace_back(id, 127 << 8);
    }
    c.waiting.clear();
}

void take_answers(collector& c, std::size_t index, std::vector<pending_event>& events) {
    for (;;) {
        slot_state& slot = c.slots[index];
        slot_answer answer{};
        const ssize_t got = ::read(slot.ends.answers, &answer, sizeof answer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0 && errno == EAGAIN) {
            return;
        }
        if (got != static_cast<ssize_t>(sizeof answer)) {
            if (c.stopping) {
                // Told to end, it has: its last worker was answered.
                close_slot(c, index, events);
            } else {
                lose_servers(c, events);
            }
            return;
        }
        if (answer.generation != slot.generation) {
            continue;
        }
        if (slot.worker == 0) {
            // A free slot's process ended (killed from outside, say): its
            // server forks the next one, and the slot stays free.
            ++slot.generation;
            slot.records.clear();
        } else {
            take_slot_records(c, index, events);
            finish_worker(c, slot.worker, answer.status, events);
            free_slot(c, index);
        }
        if (c.stopping) {
            // Forked before it was told to fork no more: it waits for a
            // request that will not come.
            order_end(c.slots[index]);
        }
    }
}

// True on the serving thread while it tells the listener: a wake from
// there is not needed, since serve_workers_until returns once it has told.
thread_local bool telling = false;

struct telling_scope {
    telling_scope() { telling = true; }
    ~telling_scope() { telling = false; }
    telling_scope(const telling_scope&) = delete;
    telling_scope& operator=(const telling_scope&) = delete;
};

// One look at every slot's channels and at the deadlines, waiting until
// `until` at most; fills `events`.
void collect_once(collector& c, std::vector<pending_event>& events, clock_type::time_point until) {
    // Each watched channel: its slot and what it carries.
    enum class carries { wake, records, output, answers };
    std::vector<pollfd> watched;
    std::vector<std::pair<std::size_t, carries>> owners;
    int timeout_ms = -1;
    {
        const std::lock_guard guard(c.lock);
        watched.push_back(pollfd{c.wake[0], POLLIN, 0});
        owners.emplace_back(0, carries::wake);
        for (std::size_t index = 0; index < c.slots.size(); ++index) {
            const slot_channels& ends = c.slots[index].ends;
            if (ends.answers < 0) {
                continue;
            }
            watched.push_back(pollfd{ends.records, POLLIN, 0});
            owners.emplace_back(index, carries::records);
            if (ends.output >= 0) {
                watched.push_back(pollfd{ends.output, POLLIN, 0});
                owners.emplace_back(index, carries::output);
            }
            watched.push_back(pollfd{ends.answers, POLLIN, 0});
            owners.emplace_back(index, carries::answers);
        }
        std::optional<clock_type::time_point> next;
        if (until != clock_type::time_point::max()) {
            next = until;
        }
        for (const auto& [id, entry] : c.workers) {
            if (entry.deadline && !entry.timed_out && (!next || *entry.deadline < *next)) {
                next = entry.deadline;
            }
        }
        if (!c.ended_unplaced.empty()) {
            timeout_ms = 0;
        } else if (next) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(*next - clock_type::now()).count();
            timeout_ms = static_cast<int>(std::clamp<long long>(left, 0, 60'000));
        }
    }
    if (::poll(watched.data(), watched.size(), timeout_ms) < 0 && errno != EINTR) {
        return;
    }
    const std::lock_guard guard(c.lock);
    for (const auto& [id, status] : c.ended_unplaced) {
        const auto found = c.workers.find(id);
        const bool timed_out = found != c.workers.end() && found->second.timed_out;
        events.push_back(
            pending_event{pending_event::what::end, id, 0, {}, end_of(id, status, timed_out)});
        if (found != c.workers.end()) {
            c.workers.erase(found);
        }
    }
    c.ended_unplaced.clear();
    if ((watched[0].revents & POLLIN) != 0) {
        char drained[64];
        while (::read(c.wake[0], drained, sizeof drained) > 0) {
        }
    }
    // Output and records before answers: a worker's end comes after all it
    // sent.
    for (const carries kind : {carries::output, carries::records, carries::answers}) {
        for (std::size_t i = 1; i < watched.size() && !c.lost; ++i) {
            if (owners[i].second != kind || watched[i].revents == 0) {
                continue;
            }
            const std::size_t index = owners[i].first;
            if (kind == carries::output) {
                take_slot_output(c, index, events);
            } else if (kind == carries::records) {
                take_slot_records(c, index, events);
            } else {
                take_answers(c, index, events);
            }
        }
    }
    const auto now = clock_type::now();
    for (auto& [id, entry] : c.workers) {
        if (entry.deadline && !entry.timed_out && *entry.deadline <= now) {
            entry.timed_out = true;
            if (entry.slot) {
                order_end(c.slots[*entry.slot]);
            } else if (const auto waiting = std::find(c.waiting.begin(), c.waiting.end(), id);
                       waiting != c.waiting.end()) {
                c.waiting.erase(waiting);
                c.ended_unplaced.emplace_back(id, SIGKILL);
            }
        }
    }
}

}  // namespace

bool start_worker_server(worker_body body, std::size_t most_at_once, worker_start how) {
    collector& c = the_collector();
    c.capture = how.capture_output;
    c.slots.clear();
    const slot_start started = start_slots(most_at_once, how.capture_output,
                                           worker_main_serving(body, how.capture_output));
    c.helper = started.helper;
    for (const slot_channels& ends : started.slots) {
        c.free_slots.push_back(c.slots.size());
        c.slots.push_back(slot_state{ends, 1, 0, {}});
    }
    return !c.slots.empty();
}

bool worker_output_precedes_records() {
    return true;
}

void listen_to_workers(worker_listener listener) {
    collector& c = the_collector();
    const std::lock_guard guard(c.lock);
    c.listener = std::move(listener);
    make_wake_pipe(c);
}

void serve_workers_until(clock_type::time_point deadline) {
    collector& c = the_collector();
    // Kept from call to call: most calls hand over one or two events.
    static std::vector<pending_event> events;
    events.clear();
    collect_once(c, events, deadline);
    const telling_scope scope;
    for (pending_event& event : events) {
        if (event.kind == pending_event::what::end) {
            c.listener.on_end(event.end);
        } else if (event.kind == pending_event::what::output) {
            c.listener.on_output(event.worker, event.bytes);
        } else {
            c.listener.on_record(event.worker, event.type, event.bytes);
        }
    }
}

void wake_workers_server() {
    if (telling) {
        return;
    }
    const char byte = 0;
    (void)!::write(the_collector().wake[1], &byte, 1);
}

void start_worker(std::uint64_t id, worker_start how) {
    collector& c = the_collector();
    const std::lock_guard guard(c.lock);
    make_wake_pipe(c);
    if (c.lost || c.slots.empty() || how.capture_output != c.capture) {
        // Told from the serving thread, as every end is.
        c.ended_unplaced.emplace_back(id, 127 << 8);
        c.workers.emplace(id, worker_entry{});
        return;
    }
    worker_entry& entry = c.workers[id];
    if (c.free_slots.empty()) {
        c.waiting.push_back(id);
        return;
    }
    const std::size_t slot = c.free_slots.front();
    c.free_slots.pop_front();
    place(c, id, entry, slot);
}

bool send_worker_request(std::uint64_t id, std::string_view bytes, bool last) {
    collector& c = the_collector();
    const std::lock_guard guard(c.lock);
    const auto found = c.workers.find(id);
    if (found == c.workers.end() || c.lost) {
        return false;
    }
    worker_entry& entry = found->second;
    entry.waiting.emplace_back(bytes);
    if (last) {
        entry.waiting.emplace_back();
    }
    if (entry.slot) {
        write_requests(c.slots[*entry.slot], entry.waiting);
        entry.waiting.clear();
    }
    return true;
}

void set_worker_deadline(std::uint64_t id, std::optional<clock_type::time_point> deadline) {
    collector& c = the_collector();
    const std::lock_guard guard(c.lock);
    const auto found = c.workers.find(id);
    if (found != c.workers.end()) {
        found->second.deadline = deadline;
    }
}

void release_worker(std::uint64_t id) {
    (void)send_worker_request(id, {});
}

void end_worker(std::uint64_t id) {
    collector& c = the_collector();
    const std::lock_guard guard(c.lock);
    const auto found = c.workers.find(id);
    if (found == c.workers.end()) {
        return;
    }
    if (found->second.slot) {
        order_end(c.slots[*found->second.slot]);
    } else if (const auto waiting = std::find(c.waiting.begin(), c.waiting.end(), id);
               waiting != c.waiting.end()) {
        c.waiting.erase(waiting);
        c.ended_unplaced.emplace_back(id, SIGKILL);
        wake_workers_server();
    }
}

void end_all_workers() {
    std::vector<std::uint64_t> ids;
    {
        collector& c = the_collector();
        const std::lock_guard guard(c.lock);
        for (const auto& [id, entry] : c.workers) {
            ids.push_back(id);
        }
    }
    for (const std::uint64_t id : ids) {
        end_worker(id);
    }
}

}  // namespace vesk_test::platform

namespace vesk_test::platform {

void stop_starting_workers() {
    collector& c = the_collector();
    const std::lock_guard guard(c.lock);
    c.stopping = true;
    // Workers still waiting for a slot never started: they end now, since
    // no slot will start them.
    for (const std::uint64_t id : c.waiting) {
        c.ended_unplaced.emplace_back(id, 0);
    }
    c.waiting.clear();
    if (!c.ended_unplaced.empty()) {
        wake_workers_server();
    }
    const slot_order last{0};
    for (slot_state& slot : c.slots) {
        if (slot.ends.orders >= 0) {
            (void)!::write(slot.ends.orders, &last, sizeof last);
        }
        if (slot.worker == 0 && slot.ends.orders >= 0) {
            // Its process waits for a request that will not come.
            order_end(slot);
        }
    }
}

void await_worker_servers(clock_type::time_point deadline) {
    const pid_t helper = the_collector().helper;
    if (helper < 0) {
        return;
    }
    for (;;) {
        int status = 0;
        const pid_t ended = ::waitpid(helper, &status, WNOHANG);
        if (ended < 0 && errno == EINTR) {
            continue;
        }
        if (ended != 0 || clock_type::now() >= deadline) {
            return;
        }
        // The servers end within a moment of their last workers, and the
        // helper with them.
        const timespec pause{0, 100'000};
        (void)::nanosleep(&pause, nullptr);
    }
}

}  // namespace vesk_test::platform
