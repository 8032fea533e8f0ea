#include "platform/process/workers.hpp"

#include <windows.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/files/temp_dir.hpp"
#include "platform/process/child_job_win32.hpp"
#include "platform/process/helper_process_win32.hpp"
#include "platform/process/pipe_drain_win32.hpp"
#include "platform/process/self_start_win32.hpp"
#include "platform/process/worker_records.hpp"
#include "platform/system/handle_win32.hpp"
#include "platform/system/process_end.hpp"
#include "platform/terminal/stdio.hpp"

namespace vesk_test::platform {

namespace {

using win32::unique_handle;

// The marker of a worker: "<runner's process id>:<request pipe>,<record
// pipe>", the id of the process that started it and the values of the
// inherited handles of the pipe it reads requests from and of the one it
// writes its records to; for a worker whose output the runner captures,
// ",<output pipe>" follows, the pipe its standard output and error are.
constexpr char marker_name[] = "VESK_TEST_WORKER";

// A request or record: its length as 4 bytes, then its bytes.
constexpr std::size_t frame_head = 4;

bool read_exactly(HANDLE pipe, char* into, std::size_t size) {
    while (size > 0) {
        DWORD got = 0;
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 20));
        if (!::ReadFile(pipe, into, chunk, &got, nullptr) || got == 0) {
            return false;
        }
        into += got;
        size -= got;
    }
    return true;
}

// ---- in a worker ----

HANDLE request_pipe = nullptr;
// The runner captures this worker's standard output and error.
bool output_captured = false;
HANDLE record_pipe = nullptr;
std::mutex record_lock;

void (*ending_observer)(const worker_ending&) = nullptr;
std::atomic<bool> ending_told{false};

void tell_ending_once(const worker_ending& ending) {
    if (!ending_told.exchange(true) && ending_observer != nullptr) {
        ending_observer(ending);
    }
}

void on_fault(DWORD code) {
    worker_ending ending;
    ending.known = true;
    ending.windows_exception = code;
    tell_ending_once(ending);
}

// abort raises SIGABRT; once this returns, the C runtime ends the process
// with status 3.
void on_abort(int) {
    worker_ending ending;
    ending.known = true;
    ending.exit_status = 3;
    tell_ending_once(ending);
    win32::flush_captured_output();
}

void send_home_change(bool listed, std::string_view path) {
    send_worker_records({{listed ? record_home_listed : record_home_unlisted, path}});
}

// ---- in the runner ----

// A started worker, watched by threads of its own: one reads its records,
// one its output when the runner captures it, one waits for its end or its
// deadline.
struct worker_run {
    std::uint64_t id = 0;
    unique_handle process;
    unique_handle tree;
    unique_handle request_write;
    std::unique_ptr<win32::pipe_drain> records;
    std::unique_ptr<win32::pipe_drain> output;
    // Set when the deadline changes, to wake the waiting thread.
    unique_handle wake;
    std::mutex lock;
    std::optional<std::chrono::steady_clock::time_point> deadline;
    bool timed_out = false;
    std::set<std::string> homes;
};

struct registry {
    std::mutex lock;
    std::map<std::uint64_t, std::shared_ptr<worker_run>> workers;
    worker_listener listener;
    // One listener call at a time, as one collecting thread gives on POSIX.
    std::mutex listeners;
};

// Never destroyed: watching threads may run until the process ends.
registry& the_registry() {
    static registry* const instance = new registry();
    return *instance;
}

void tell_end(const worker_end& end) {
    registry& r = the_registry();
    const std::lock_guard guard(r.listeners);
    r.listener.on_end(end);
}

void tell_not_started(std::uint64_t id) {
    worker_end end;
    end.worker = id;
    end.exit_status = 127;
    end.not_started = true;
    try {
        std::thread([end] { tell_end(end); }).detach();
    } catch (const std::system_error&) {
        tell_end(end);
    }
}

// Takes the whole records out of `bytes`: homes are kept listed here, the
// rest go to the listener.
void take_records(worker_run& run, std::string& bytes) {
    registry& r = the_registry();
    platform::take_records(bytes, run.homes, [&](char type, std::string_view body) {
        const std::lock_guard guard(r.listeners);
        r.listener.on_record(run.id, type, body);
    });
}

// Waits for the worker's end, ending its tree at its deadline, then hands
// the end over once every record it sent and every byte of its output was.
void watch(std::shared_ptr<worker_run> run) {
    for (;;) {
        std::optional<std::chrono::steady_clock::time_point> deadline;
        {
            const std::lock_guard guard(run->lock);
            deadline = run->timed_out ? std::nullopt : run->deadline;
        }
        const HANDLE waited[] = {run->process.get(), run->wake.get()};
        const DWORD woke = ::WaitForMultipleObjects(2, waited, FALSE, win32::wait_ms(deadline));
        if (woke == WAIT_OBJECT_0) {
            break;
        }
        if (woke == WAIT_TIMEOUT) {
            {
                const std::lock_guard guard(run->lock);
                run->timed_out = true;
            }
            win32::end_child_tree(run->process.get(), run->tree.get());
        } else if (woke != WAIT_OBJECT_0 + 1) {
            break;
        }
    }
    // What it left running goes too, and lets go of the pipe and of the
    // files in its homes.
    win32::end_child_tree_and_wait(run->process.get(), run->tree.get(),
                                   win32::helper_settle_patience);
    const auto settled = std::chrono::steady_clock::now() + win32::helper_settle_patience;
    for (win32::pipe_drain* drain : {run->records.get(), run->output.get()}) {
        if (drain != nullptr) {
            drain->finish_by(settled);
        }
    }
    remove_homes(run->homes);
    registry& r = the_registry();
    {
        const std::lock_guard guard(r.lock);
        r.workers.erase(run->id);
        run->request_write.reset();
    }
    DWORD code = 0;
    if (!::GetExitCodeProcess(run->process.get(), &code)) {
        code = 127;
    }
    worker_end end;
    end.worker = run->id;
    end.timed_out = run->timed_out;
    if (win32::is_exception_code(code)) {
        end.windows_exception = code;
    } else {
        end.exit_status = static_cast<int>(code);
    }
    tell_end(end);
}

std::shared_ptr<worker_run> find_worker(std::uint64_t id) {
    registry& r = the_registry();
    const std::lock_guard guard(r.lock);
    const auto found = r.workers.find(id);
    return found == r.workers.end() ? nullptr : found->second;
}

}  // namespace

void serve_if_worker(worker_body body) {
    const std::optional<std::vector<HANDLE>> marked =
        win32::helper_marker(marker_name, {2, 3}, "cases");
    if (!marked) {
        return;
    }
    const std::vector<HANDLE>& pipes = *marked;
    win32::end_faults_by_their_code(nullptr);
    request_pipe = pipes[0];
    record_pipe = pipes[1];
    if (pipes.size() == 3) {
        output_captured = true;
        win32::buffer_captured_output();
    }
    observe_live_temp_dirs(send_home_change);
    body();
    win32::end_helper_process();
}

bool start_worker_server(worker_body, std::size_t, worker_start) {
    return true;
}

bool worker_output_captured() {
    return output_captured;
}

std::optional<std::string> next_worker_request() {
    std::uint32_t size = 0;
    if (!read_exactly(request_pipe, reinterpret_cast<char*>(&size), sizeof size)) {
        return std::nullopt;
    }
    std::string bytes(size, '\0');
    if (!read_exactly(request_pipe, bytes.data(), size)) {
        return std::nullopt;
    }
    return bytes;
}

void send_worker_records(std::initializer_list<worker_record> records) {
    std::string framed;
    for (const worker_record& record : records) {
        framed += record.type;
        const auto length = static_cast<std::uint32_t>(record.bytes.size());
        framed.append(reinterpret_cast<const char*>(&length), sizeof length);
        framed.append(record.bytes);
    }
    // An ending may come while another thread holds the lock: it writes
    // without it rather than wait for ever.
    std::unique_lock guard(record_lock, std::try_to_lock);
    (void)win32::write_whole(record_pipe, framed);
}

worker_ending ending_of(const fatal_ending& fatal) {
    worker_ending ending;
    ending.known = true;
    if (fatal.is_exception) {
        ending.windows_exception = fatal.code;
    } else {
        // The C runtime's status for an abort.
        ending.exit_status = 3;
    }
    return ending;
}

worker_ending exit_ending(int) {
    return {};
}

void watch_worker_endings(void (*on_ending)(const worker_ending&)) {
    ending_observer = on_ending;
    win32::end_faults_by_their_code(on_fault);
    (void)std::signal(SIGABRT, on_abort);
}

bool standard_error_closed() {
    // The C runtime lets go of the handle as it closes its descriptor.
    const HANDLE handle = ::GetStdHandle(STD_ERROR_HANDLE);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
        return true;
    }
    ::SetLastError(NO_ERROR);
    return ::GetFileType(handle) == FILE_TYPE_UNKNOWN && ::GetLastError() != NO_ERROR;
}

bool worker_output_precedes_records() {
    return false;
}

void listen_to_workers(worker_listener listener) {
    the_registry().listener = std::move(listener);
}

namespace {

// Set to make a serve_workers_until return.
HANDLE serve_wake() {
    static const HANDLE event = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    return event;
}

}  // namespace

void serve_workers_until(std::chrono::steady_clock::time_point deadline) {
    // The watching threads tell the listener; this only waits for a wake.
    const std::optional<std::chrono::steady_clock::time_point> until =
        deadline == std::chrono::steady_clock::time_point::max() ? std::nullopt
                                                                 : std::optional(deadline);
    (void)::WaitForSingleObject(serve_wake(), win32::wait_ms(until));
}

void wake_workers_server() {
    ::SetEvent(serve_wake());
}

void start_worker(std::uint64_t id, worker_start how) {
    if (!win32::check_children_allowed()) {
        tell_not_started(id);
        return;
    }
    std::optional<win32::pipe_pair> requests = win32::anonymous_pipe();
    std::optional<win32::pipe_pair> records = win32::anonymous_pipe();
    std::optional<win32::pipe_pair> captured =
        how.capture_output ? win32::anonymous_pipe() : std::nullopt;
    if (!requests || !records || (how.capture_output && !captured)) {
        tell_not_started(id);
        return;
    }
    const unique_handle input = win32::inheritable_copy(nullptr);
    unique_handle output;
    unique_handle error;
    std::vector<HANDLE> inherited{requests->read.get(), records->write.get()};
    std::string marker = std::to_string(::GetCurrentProcessId()) + ":" +
                         std::to_string(reinterpret_cast<std::uintptr_t>(requests->read.get())) +
                         "," +
                         std::to_string(reinterpret_cast<std::uintptr_t>(records->write.get()));
    if (captured) {
        // Standard output and error are one pipe, so that the order of what
        // the worker writes to both stays.
        inherited.push_back(captured->write.get());
        marker += "," + std::to_string(reinterpret_cast<std::uintptr_t>(captured->write.get()));
    } else {
        output = win32::inheritable_copy(::GetStdHandle(STD_OUTPUT_HANDLE));
        error = win32::inheritable_copy(::GetStdHandle(STD_ERROR_HANDLE));
    }
    const HANDLE output_end = captured ? captured->write.get() : output.get();
    const HANDLE error_end = captured ? captured->write.get() : error.get();
    std::optional<win32::started_helper> started = win32::start_helper(
        marker_name, marker, input.get(), output_end, error_end, std::move(inherited));
    if (!started) {
        tell_not_started(id);
        return;
    }
    auto run = std::make_shared<worker_run>();
    run->id = id;
    run->process = std::move(started->process);
    run->tree = std::move(started->tree);
    run->request_write = std::move(requests->write);
    run->wake.reset(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
    // The worker's ends are its own now: closed here, its end closes the pipes.
    records->write.reset();
    requests->read.reset();
    if (captured) {
        captured->write.reset();
    }
    {
        registry& r = the_registry();
        const std::lock_guard guard(r.lock);
        r.workers[id] = run;
    }
    run->records = std::make_unique<win32::pipe_drain>(
        std::move(records->read),
        [&to = *run, bytes = std::string()](std::string_view piece) mutable {
            bytes.append(piece);
            take_records(to, bytes);
        });
    if (captured) {
        run->output = std::make_unique<win32::pipe_drain>(
            std::move(captured->read), [id](std::string_view piece) {
                registry& r = the_registry();
                const std::lock_guard guard(r.listeners);
                if (r.listener.on_output) {
                    r.listener.on_output(id, piece);
                }
            });
    }
    try {
        std::thread(watch, run).detach();
    } catch (const std::system_error&) {
        win32::end_child_tree(run->process.get(), run->tree.get());
    }
}

bool send_worker_request(std::uint64_t id, std::string_view bytes, bool last) {
    const std::shared_ptr<worker_run> run = find_worker(id);
    if (!run) {
        return false;
    }
    std::string framed(frame_head, '\0');
    const auto size = static_cast<std::uint32_t>(bytes.size());
    std::memcpy(framed.data(), &size, sizeof size);
    framed.append(bytes);
    registry& r = the_registry();
    const std::lock_guard guard(r.lock);
    const bool sent =
        run->request_write.valid() && win32::write_whole(run->request_write.get(), framed);
    if (last) {
        run->request_write.reset();
    }
    return sent;
}

void set_worker_deadline(std::uint64_t id,
                         std::optional<std::chrono::steady_clock::time_point> deadline) {
    if (const std::shared_ptr<worker_run> run = find_worker(id)) {
        {
            const std::lock_guard guard(run->lock);
            run->deadline = deadline;
        }
        ::SetEvent(run->wake.get());
    }
}

void release_worker(std::uint64_t id) {
    registry& r = the_registry();
    const std::lock_guard guard(r.lock);
    if (const auto found = r.workers.find(id); found != r.workers.end()) {
        found->second->request_write.reset();
    }
}

void end_worker(std::uint64_t id) {
    if (const std::shared_ptr<worker_run> run = find_worker(id)) {
        win32::end_child_tree(run->process.get(), run->tree.get());
    }
}

void end_all_workers() {
    registry& r = the_registry();
    const std::lock_guard guard(r.lock);
    for (const auto& [id, run] : r.workers) {
        win32::end_child_tree(run->process.get(), run->tree.get());
    }
}

void stop_starting_workers() {}

void await_worker_servers(std::chrono::steady_clock::time_point) {}

}  // namespace vesk_test::platform
