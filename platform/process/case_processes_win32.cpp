#include <windows.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/files/temp_dir.hpp"
#include "platform/process/case_process_records.hpp"
#include "platform/process/case_processes.hpp"
#include "platform/process/child_job_win32.hpp"
#include "platform/process/helper_process_win32.hpp"
#include "platform/process/pipe_drain_win32.hpp"
#include "platform/process/self_start_win32.hpp"
#include "platform/system/deadline.hpp"
#include "platform/system/handle_win32.hpp"
#include "platform/system/process_end.hpp"
#include "platform/system/wide_win32.hpp"
#include "platform/terminal/stdio.hpp"

namespace vesk_test::platform {

namespace {

using win32::unique_handle;

// The marker of a case process: "<runner's process id>:<request
// pipe>,<report pipe>", the id of the process that started it and the
// values of the inherited handles of the pipe it reads its request from and
// of the one it writes its records to.
constexpr char marker_name[] = "VESK_TEST_CASE_PROCESS";

// ---- in a case process ----

HANDLE report_pipe = nullptr;
std::mutex report_lock;

void send_record(char type, std::string_view bytes) {
    const std::string framed = framed_record(type, bytes);
    const std::lock_guard guard(report_lock);
    win32::write_whole(report_pipe, framed);
}

void on_home_change(bool listed, std::string_view path) {
    send_record(listed ? record_home_listed : record_home_unlisted, path);
}

// ---- in the runner ----

// A pipe the runner reads with overlapped I/O: a named pipe of one
// instance, connected at once to the child's (synchronous) end.
std::optional<win32::pipe_pair> inbound_pipe() {
    static std::atomic<std::uint64_t> serial{0};
    const std::wstring name =
        win32::widen("\\\\.\\pipe\\vesk-case-" + std::to_string(::GetCurrentProcessId()) + "-" +
                     std::to_string(serial.fetch_add(1)));
    unique_handle read(::CreateNamedPipeW(
        name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0, 65536,
        0, nullptr));
    if (!read.valid()) {
        return std::nullopt;
    }
    unique_handle write(::CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!write.valid()) {
        return std::nullopt;
    }
    return win32::pipe_pair{std::move(read), std::move(write)};
}

// One overlapped read after another on a pipe the runner reads, into `into`.
class pipe_reader {
  public:
    pipe_reader(HANDLE pipe, case_output_sink into) : pipe_(pipe), into_(std::move(into)) {
        event_.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
        overlapped_.hEvent = event_.get();
        open_ = pipe_ != nullptr && event_.valid();
        if (open_) {
            issue();
        }
    }
    pipe_reader(const pipe_reader&) = delete;
    pipe_reader& operator=(const pipe_reader&) = delete;
    ~pipe_reader() {
        if (open_) {
            ::CancelIoEx(pipe_, &overlapped_);
            DWORD ignored = 0;
            ::GetOverlappedResult(pipe_, &overlapped_, &ignored, TRUE);
        }
    }

    bool open() const { return open_; }
    HANDLE event() const { return event_.get(); }

    // The pending read completed: takes its bytes and starts the next one.
    void take() {
        DWORD got = 0;
        if (!::GetOverlappedResult(pipe_, &overlapped_, &got, FALSE)) {
            open_ = false;
            return;
        }
        into_(std::string_view(buffer_.data(), got));
        issue();
    }

  private:
    // Starts reads until one is pending; at end of file the reader closes.
    void issue() {
        for (;;) {
            ::ResetEvent(event_.get());
            DWORD got = 0;
            if (::ReadFile(pipe_, buffer_.data(), static_cast<DWORD>(buffer_.size()), nullptr,
                           &overlapped_)) {
                // Done at once: the count is the overlapped result's.
                if (!::GetOverlappedResult(pipe_, &overlapped_, &got, FALSE)) {
                    open_ = false;
                    return;
                }
                into_(std::string_view(buffer_.data(), got));
                continue;
            }
            if (::GetLastError() != ERROR_IO_PENDING) {
                open_ = false;
            }
            return;
        }
    }

    HANDLE pipe_;
    case_output_sink into_;
    unique_handle event_;
    OVERLAPPED overlapped_{};
    std::array<char, 16384> buffer_{};
    bool open_ = false;
};

// A started case process, and how far it is.
struct case_run {
    std::uint64_t ticket = 0;
    unique_handle process;
    unique_handle tree;
    unique_handle request_pipe;
    std::string request;
    unique_handle output_pipe;
    unique_handle report_pipe;
    // Where the output pipe's bytes go.
    case_output_sink output;
    std::optional<std::chrono::milliseconds> limit;
    case_process_listener on_end;
};

// The running case processes, by a serial of their own, for stops.
struct registry {
    std::mutex lock;
    std::map<std::uint64_t, std::pair<HANDLE, HANDLE>> running;
    std::uint64_t next = 0;
    // One listener call at a time, as one collecting thread gives on POSIX.
    std::mutex listeners;
};

// Never destroyed: watching threads may run until the process ends.
registry& the_registry() {
    static registry* const instance = new registry();
    return *instance;
}

// Waits for the case process on a thread of its own: reads its output and
// records as they come, ends its tree at its limit, and hands its end over.
void watch(std::shared_ptr<case_run> run, std::uint64_t serial) {
    win32::write_whole(run->request_pipe.get(), run->request);
    run->request_pipe.reset();
    std::string records;
    pipe_reader out(run->output_pipe.get(), run->output);
    pipe_reader rep(run->report_pipe.get(),
                    [&records](std::string_view bytes) { records.append(bytes); });
    std::optional<std::chrono::steady_clock::time_point> deadline;
    if (run->limit) {
        // A limit beyond what the clock holds is none.
        deadline = deadline_after(*run->limit);
    }
    bool timed_out = false;
    bool ended = false;
    std::optional<std::chrono::steady_clock::time_point> settle_deadline;
    while (!ended || out.open() || rep.open()) {
        std::vector<HANDLE> waited;
        if (!ended) {
            waited.push_back(run->process.get());
        }
        for (const pipe_reader* reader : {&out, &rep}) {
            if (reader->open()) {
                waited.push_back(reader->event());
            }
        }
        const auto until = ended ? settle_deadline : timed_out ? std::nullopt : deadline;
        const DWORD woke = ::WaitForMultipleObjects(static_cast<DWORD>(waited.size()),
                                                    waited.data(), FALSE, win32::wait_ms(until));
        if (woke == WAIT_TIMEOUT) {
            if (ended) {
                // Something outside the case's tree holds a pipe: what the
                // case wrote is in by now.
                break;
            }
            timed_out = true;
            win32::end_child_tree(run->process.get(), run->tree.get());
            continue;
        }
        if (woke < WAIT_OBJECT_0 || woke >= WAIT_OBJECT_0 + waited.size()) {
            break;
        }
        const HANDLE signalled = waited[woke - WAIT_OBJECT_0];
        if (signalled == run->process.get()) {
            ended = true;
            // What it left running goes too, and lets go of the pipes and of
            // the files in its homes.
            win32::end_child_tree_and_wait(run->process.get(), run->tree.get(),
                                           win32::helper_settle_patience);
            settle_deadline = std::chrono::steady_clock::now() + win32::helper_settle_patience;
        } else if (signalled == out.event()) {
            out.take();
        } else {
            rep.take();
        }
    }
    if (!ended) {
        win32::end_child_tree_and_wait(run->process.get(), run->tree.get(),
                                       win32::helper_settle_patience);
    }
    registry& r = the_registry();
    {
        const std::lock_guard guard(r.lock);
        r.running.erase(serial);
    }
    DWORD code = 0;
    if (!::GetExitCodeProcess(run->process.get(), &code)) {
        code = 127;
    }
    case_process_end end;
    end.ticket = run->ticket;
    end.timed_out = timed_out;
    if (win32::is_exception_code(code)) {
        end.exception_code = code;
    } else {
        end.exit_status = static_cast<int>(code);
    }
    const std::lock_guard guard(r.listeners);
    end.report = settle_records(records);
    run->on_end(std::move(end));
}

void report_not_started(std::uint64_t ticket, const case_process_listener& on_end) {
    case_process_end end;
    end.ticket = ticket;
    end.exit_status = 127;
    end.not_started = true;
    const std::lock_guard guard(the_registry().listeners);
    on_end(std::move(end));
}

}  // namespace

void serve_if_case_process(case_process_body body) {
    const std::optional<std::vector<HANDLE>> marked =
        win32::helper_marker(marker_name, {2}, "one case");
    if (!marked) {
        return;
    }
    const std::vector<HANDLE>& pipes = *marked;
    win32::end_faults_by_their_code(nullptr);
    const std::string request = win32::read_to_end(pipes[0]);
    ::CloseHandle(pipes[0]);
    report_pipe = pipes[1];
    win32::buffer_captured_output();
    observe_live_temp_dirs(on_home_change);
    body(request);
    end_case_process();
}

bool start_fork_server(case_process_body) {
    return true;
}

void send_case_report(std::string_view bytes) {
    send_record(record_report, bytes);
}

void end_case_process() {
    win32::end_helper_process();
}

void launch_case_process(std::uint64_t ticket, std::string_view request, case_output_sink capture,
                         std::optional<std::chrono::milliseconds> limit,
                         const case_process_listener& on_end) {
    const bool captured = static_cast<bool>(capture);
    if (!win32::check_children_allowed()) {
        report_not_started(ticket, on_end);
        return;
    }
    auto run = std::make_shared<case_run>();
    run->ticket = ticket;
    run->request = std::string(request);
    run->output = std::move(capture);
    run->limit = limit;
    run->on_end = on_end;
    std::optional<win32::pipe_pair> request_pipe = win32::anonymous_pipe();
    std::optional<win32::pipe_pair> report = inbound_pipe();
    std::optional<win32::pipe_pair> output = captured ? inbound_pipe() : std::nullopt;
    if (!request_pipe || !report || (captured && !output)) {
        report_not_started(ticket, on_end);
        return;
    }
    // The child's ends, inheritable and the only handles it inherits.
    const unique_handle input = win32::inheritable_copy(nullptr);
    unique_handle out_end;
    unique_handle err_end;
    if (captured) {
        out_end = std::move(output->write);
    } else {
        out_end = win32::inheritable_copy(::GetStdHandle(STD_OUTPUT_HANDLE));
        err_end = win32::inheritable_copy(::GetStdHandle(STD_ERROR_HANDLE));
    }
    const HANDLE stdout_end = out_end.get();
    const HANDLE stderr_end = err_end.valid() ? err_end.get() : out_end.get();
    const std::string marker =
        std::to_string(::GetCurrentProcessId()) + ":" +
        std::to_string(reinterpret_cast<std::uintptr_t>(request_pipe->read.get())) + "," +
        std::to_string(reinterpret_cast<std::uintptr_t>(report->write.get()));
    std::optional<win32::started_helper> started =
        win32::start_helper(marker_name, marker, input.get(), stdout_end, stderr_end,
                            {request_pipe->read.get(), report->write.get()});
    if (!started) {
        report_not_started(ticket, on_end);
        return;
    }
    run->process = std::move(started->process);
    run->tree = std::move(started->tree);
    run->request_pipe = std::move(request_pipe->write);
    run->report_pipe = std::move(report->read);
    if (captured) {
        run->output_pipe = std::move(output->read);
    }
    registry& r = the_registry();
    std::uint64_t serial = 0;
    {
        const std::lock_guard guard(r.lock);
        serial = r.next++;
        r.running.emplace(serial, std::pair{run->process.get(), run->tree.get()});
    }
    try {
        std::thread(watch, run, serial).detach();
    } catch (const std::system_error&) {
        win32::end_child_tree_and_wait(run->process.get(), run->tree.get(),
                                       win32::helper_settle_patience);
        {
            const std::lock_guard guard(r.lock);
            r.running.erase(serial);
        }
        report_not_started(ticket, on_end);
    }
}

void end_case_processes() {
    registry& r = the_registry();
    const std::lock_guard guard(r.lock);
    for (const auto& [serial, handles] : r.running) {
        win32::end_child_tree(handles.first, handles.second);
    }
}

}  // namespace vesk_test::platform
