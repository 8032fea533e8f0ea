#include <windows.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/files/fs.hpp"
#include "platform/process/child_job_win32.hpp"
#include "platform/process/env_block_win32.hpp"
#include "platform/process/process.hpp"
#include "platform/process/windows_command_line.hpp"
#include "platform/system/handle_win32.hpp"
#include "platform/system/text.hpp"
#include "platform/system/wide_win32.hpp"

namespace vesk_test::platform {

std::vector<std::string> merge_environment(
    std::vector<std::string> inherited,
    const std::vector<std::pair<std::string, std::string>>& changes);
bool append_or_release(std::string& into, std::string_view bytes);
error output_too_large(bool out_fits, bool err_fits);

namespace {

using win32::unique_handle;

// The spawn lock, process-wide by design: a child inherits every inheritable
// handle that exists while CreateProcessW runs, so the inheritable pipe ends
// of one run must not exist while another run starts its child. Making them
// inheritable, starting the child and closing them happen under this lock.
std::mutex& spawn_lock() {
    static std::mutex lock;
    return lock;
}

struct pipe_ends {
    unique_handle read;
    unique_handle write;
};

// A pipe with neither end inheritable yet.
result<pipe_ends> make_pipe() {
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    if (!::CreatePipe(&read, &write, nullptr, 0)) {
        return last_os_error();
    }
    return pipe_ends{unique_handle(read), unique_handle(write)};
}

// The parent's ends of a started child's three pipes, and the child itself.
struct child_process {
    unique_handle process;
    // The child's own job (none where jobs do not nest): its whole tree.
    unique_handle tree;
    unique_handle input;
    unique_handle output;
    unique_handle errors;
};

// A child just started: its process and its own job.
struct started_child {
    unique_handle process;
    unique_handle tree;
};

error invalid(std::string message) {
    return error{error_kind::invalid_input, std::nullopt, std::move(message), std::nullopt};
}

// Names and values go into a NUL-separated block of "NAME=value" entries.
result<void> check_env_changes(const std::vector<std::pair<std::string, std::string>>& changes) {
    for (const auto& [name, value] : changes) {
        if (name.empty() || name.find('=', 1) != std::string::npos ||
            name.find('\0') != std::string::npos || value.find('\0') != std::string::npos) {
            return invalid("environment variable name or value cannot be passed: " + name);
        }
    }
    return {};
}

// Every text of the command reaches the child as UTF-16: bytes that are not
// UTF-8 would arrive changed (as U+FFFD), so they are refused, naming which
// text holds them. Environment entries may also hold the WTF-8 form of an
// unpaired surrogate, which an inherited entry can carry and which goes
// through unchanged.
result<void> check_command_texts(const command& cmd) {
    const auto wtf8 = [](const std::string& text) {
        return win32::to_wtf8(win32::from_wtf8(text)) == text;
    };
    if (!is_valid_utf8(cmd.program)) {
        return invalid("the program path is not valid UTF-8");
    }
    for (std::size_t i = 0; i < cmd.args.size(); ++i) {
        if (!is_valid_utf8(cmd.args[i])) {
            return invalid("argument " + std::to_string(i + 1) +
                           " is not valid UTF-8: " + decode_lossy(cmd.args[i]));
        }
    }
    for (const auto& [name, value] : cmd.env_changes) {
        if (!wtf8(name)) {
            return invalid("the name of environment variable " + decode_lossy(name) +
                           " is not valid UTF-8");
        }
        if (!wtf8(value)) {
            return invalid("the value of environment variable " + name + " is not valid UTF-8");
        }
    }
    if (cmd.working_dir && !is_valid_utf8(*cmd.working_dir)) {
        return invalid("the working directory is not valid UTF-8: " +
                       decode_lossy(*cmd.working_dir));
    }
    return {};
}

std::wstring child_environment_block(const command& cmd) {
    std::vector<std::wstring> entries;
    for (const std::string& entry : child_environment(cmd.env_changes)) {
        entries.push_back(win32::from_wtf8(entry));
    }
    return win32::environment_block(std::move(entries));
}

// One run's three pipes; the child reads `in` and writes `out` and `err`.
struct run_pipes {
    pipe_ends in;
    pipe_ends out;
    pipe_ends err;
};

result<run_pipes> make_run_pipes() {
    result<pipe_ends> in = make_pipe();
    result<pipe_ends> out = make_pipe();
    result<pipe_ends> err = make_pipe();
    for (const result<pipe_ends>* made : {&in, &out, &err}) {
        if (!*made) {
            return made->err();
        }
    }
    return run_pipes{std::move(in).value(), std::move(out).value(), std::move(err).value()};
}

// What CreateProcessW starts: the program named first on the command line,
// or, for a batch file, cmd.exe from the system directory running it.
struct launch_line {
    std::optional<std::wstring> application;
    std::string line;
};

result<std::wstring> system_cmd_exe() {
    wchar_t directory[MAX_PATH];
    const UINT length = ::GetSystemDirectoryW(directory, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        return last_os_error();
    }
    return std::wstring(directory, length) + L"\\cmd.exe";
}

result<launch_line> launch_line_for(const command& cmd) {
    if (!is_batch_file(cmd.program)) {
        result<std::string> line = windows_command_line(cmd.program, cmd.args);
        if (!line) {
            return line.err();
        }
        return launch_line{std::nullopt, std::move(line).value()};
    }
    // Left to itself, CreateProcessW would start cmd.exe for the batch file
    // with our command line as it is, and cmd.exe's own rules would read it.
    result<std::string> line = batch_command_line(cmd.program, cmd.args);
    if (!line) {
        return line.err();
    }
    result<std::wstring> interpreter = system_cmd_exe();
    if (!interpreter) {
        return interpreter.err();
    }
    return launch_line{std::move(interpreter).value(), std::move(line).value()};
}

// A thread-attribute list that limits what a child inherits to exactly the
// handles given: without it, CreateProcessW hands over every inheritable
// handle of our process, such as our own standard handles when a harness made
// them inheritable pipes, and a surviving child would hold those open.
class inherit_only {
  public:
    static result<inherit_only> make(const std::array<HANDLE, 3>& handles) {
        inherit_only list;
        list.handles_ = std::make_unique<std::array<HANDLE, 3>>(handles);
        SIZE_T size = 0;
        ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        list.storage_ = std::make_unique<std::max_align_t[]>(size / sizeof(std::max_align_t) + 1);
        const auto attributes = list.get();
        if (!::InitializeProcThreadAttributeList(attributes, 1, 0, &size)) {
            return last_os_error();
        }
        list.initialized_ = true;
        // The list keeps a pointer to the handles: they stay where they are
        // for as long as this object, moved or not, lives.
        if (!::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                         list.handles_->data(), sizeof *list.handles_, nullptr,
                                         nullptr)) {
            return last_os_error();
        }
        return list;
    }

    inherit_only(inherit_only&& other) noexcept
        : storage_(std::move(other.storage_)),
          handles_(std::move(other.handles_)),
          initialized_(std::exchange(other.initialized_, false)) {}
    inherit_only& operator=(inherit_only&&) = delete;
    inherit_only(const inherit_only&) = delete;
    inherit_only& operator=(const inherit_only&) = delete;
    ~inherit_only() {
        if (initialized_) {
            ::DeleteProcThreadAttributeList(get());
        }
    }

    LPPROC_THREAD_ATTRIBUTE_LIST get() const {
        return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.get());
    }

  private:
    inherit_only() = default;
    std::unique_ptr<std::max_align_t[]> storage_;
    std::unique_ptr<std::array<HANDLE, 3>> handles_;
    bool initialized_ = false;
};

// Makes the child's pipe ends inheritable and starts the child with them as
// its standard handles and as the only handles it inherits; the caller holds
// the spawn lock.
result<started_child> start_child(const std::optional<std::wstring>& application,
                                  std::wstring& line, std::wstring& environment,
                                  const std::optional<std::wstring>& directory,
                                  const run_pipes& pipes) {
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    const std::array<HANDLE, 3> ends{pipes.in.read.get(), pipes.out.write.get(),
                                     pipes.err.write.get()};
    startup.StartupInfo.hStdInput = ends[0];
    startup.StartupInfo.hStdOutput = ends[1];
    startup.StartupInfo.hStdError = ends[2];
    for (const HANDLE end : ends) {
        if (!::SetHandleInformation(end, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) {
            return last_os_error();
        }
    }
    result<inherit_only> inherited = inherit_only::make(ends);
    if (!inherited) {
        return inherited.err();
    }
    startup.lpAttributeList = inherited.value().get();
    PROCESS_INFORMATION info{};
    // Suspended until it is in the job, so that nothing it starts escapes.
    // In a process group of its own, which ignores Ctrl-C (and so does what
    // it starts): a Ctrl-C at the console stops the run through the runner
    // alone, which ends the child through its job rather than racing it.
    if (!win32::create_process(application ? application->c_str() : nullptr, line.data(),
                               CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED |
                                   EXTENDED_STARTUPINFO_PRESENT | CREATE_NEW_PROCESS_GROUP,
                               environment.data(), directory ? directory->c_str() : nullptr,
                               &startup.StartupInfo, &info)) {
        return last_os_error();
    }
    unique_handle process(info.hProcess);
    const unique_handle main_thread(info.hThread);
    result<unique_handle> tree = win32::join_job_and_resume(process.get(), main_thread.get());
    if (!tree) {
        return tree.err();
    }
    return started_child{std::move(process), std::move(tree).value()};
}

result<child_process> spawn(const command& cmd) {
    if (const result<void> texts_ok = check_command_texts(cmd); !texts_ok) {
        return with_path(texts_ok.err(), decode_lossy(cmd.program));
    }
    result<launch_line> line = launch_line_for(cmd);
    if (!line) {
        return with_path(line.err(), cmd.program);
    }
    if (const result<void> env_ok = check_env_changes(cmd.env_changes); !env_ok) {
        return with_path(env_ok.err(), cmd.program);
    }
    // CreateProcessW may write into the command line, so it gets its own buffer.
    std::wstring wide_line = win32::widen(line.value().line);
    std::wstring environment = child_environment_block(cmd);
    const std::optional<std::wstring> directory =
        cmd.working_dir ? std::optional(win32::widen(*cmd.working_dir)) : std::nullopt;

    if (const result<void> allowed = win32::check_children_allowed(); !allowed) {
        return allowed.err();
    }
    const std::lock_guard guard(spawn_lock());
    result<run_pipes> pipes = make_run_pipes();
    if (!pipes) {
        return pipes.err();
    }
    result<started_child> started =
        start_child(line.value().application, wide_line, environment, directory, pipes.value());
    // Our copies of the child's ends go before the lock does, in every outcome.
    run_pipes& p = pipes.value();
    p.in.read.reset();
    p.out.write.reset();
    p.err.write.reset();
    if (!started) {
        return with_path(started.err(), cmd.program);
    }
    return child_process{std::move(started.value().process), std::move(started.value().tree),
                         std::move(p.in.write), std::move(p.out.read), std::move(p.err.read)};
}

void write_all_ignoring_errors(HANDLE pipe, std::string_view bytes) {
    while (!bytes.empty()) {
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 20));
        DWORD written = 0;
        if (!::WriteFile(pipe, bytes.data(), chunk, &written, nullptr)) {
            return;
        }
        bytes.remove_prefix(written);
    }
}

using clock_type = std::chrono::steady_clock;

// How long the end of a child's tree, and then the end of its streams, is
// waited for once it has been ended; past that its stream threads are left
// to finish on their own.
constexpr std::chrono::milliseconds ending_patience{5000};

// How often a wait looks whether the run is being stopped.
constexpr std::chrono::milliseconds stop_check_interval{100};

// The moment `limit` from now; none without a limit, or when the clock
// cannot hold that moment: a limit so far away is no limit.
std::optional<clock_type::time_point> deadline_after(
    std::optional<std::chrono::milliseconds> limit) {
    if (!limit) {
        return std::nullopt;
    }
    const auto now = clock_type::now();
    const auto room =
        std::chrono::duration_cast<std::chrono::milliseconds>(clock_type::time_point::max() - now);
    if (*limit >= room) {
        return std::nullopt;
    }
    return now + std::max(*limit, std::chrono::milliseconds(0));
}

// The child's streams as the helper threads serve them, one thread per
// stream. The threads share ownership, so that a run that stops waiting for
// a stream (something outside the child's tree still holds its pipe) can
// leave the thread behind with nothing it uses going away.
struct stream_exchange {
    unique_handle input;
    unique_handle output;
    unique_handle errors;
    std::string to_write;
    run_result result;
    bool out_fits = true;
    bool err_fits = true;

    std::mutex lock;
    std::condition_variable changed;
    // Output streams not yet read to their end, and threads not yet done.
    int outputs_open = 2;
    int threads_running = 0;
};

// Reads to the end (the child's side closed), adding each piece to `into`
// under the exchange's lock as it comes, so that a run that stops waiting
// for the end still has what was read; a stream whose reading fails for any
// other reason counts as empty. When the bytes no longer fit in memory, the
// rest is read and thrown away (so the child never blocks on a full pipe)
// and `fits` turns false.
void read_all(stream_exchange& exchange, HANDLE pipe, std::string& into, bool& fits) {
    char buffer[65536];
    for (;;) {
        DWORD read = 0;
        const BOOL got = ::ReadFile(pipe, buffer, sizeof buffer, &read, nullptr);
        const DWORD code = got ? ERROR_SUCCESS : ::GetLastError();
        const std::lock_guard guard(exchange.lock);
        if (!got || read == 0) {
            if (!got && code != ERROR_BROKEN_PIPE) {
                into.clear();
            }
            --exchange.outputs_open;
            return;
        }
        if (fits && !append_or_release(into, std::string_view(buffer, read))) {
            fits = false;
        }
    }
}

// Waits until `done()` holds under the exchange's lock; false when the
// deadline passes first or the run is being stopped.
template <class condition>
bool wait_for_streams(stream_exchange& exchange, std::optional<clock_type::time_point> deadline,
                      condition done) {
    std::unique_lock guard(exchange.lock);
    for (;;) {
        if (done()) {
            return true;
        }
        const auto now = clock_type::now();
        if (win32::children_being_stopped() || (deadline && now >= *deadline)) {
            return false;
        }
        auto until = now + stop_check_interval;
        if (deadline && *deadline < until) {
            until = *deadline;
        }
        exchange.changed.wait_until(guard, until);
    }
}

// Waits for the child's exit; false when the deadline passes first or the
// run is being stopped.
result<bool> wait_for_exit(HANDLE process, std::optional<clock_type::time_point> deadline) {
    for (;;) {
        auto slice = stop_check_interval;
        if (deadline) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                *deadline - clock_type::now());
            if (left.count() <= 0) {
                return false;
            }
            // One millisecond more, so that a wake-up never comes just before the limit.
            slice = std::min(slice, left + std::chrono::milliseconds(1));
        }
        const DWORD waited = ::WaitForSingleObject(process, static_cast<DWORD>(slice.count()));
        if (waited == WAIT_OBJECT_0) {
            return true;
        }
        if (waited == WAIT_FAILED) {
            return last_os_error();
        }
        if (win32::children_being_stopped()) {
            return false;
        }
    }
}

// Starts a thread that runs `job` on the exchange and counts itself out
// when done.
template <class work>
std::thread start_stream_thread(const std::shared_ptr<stream_exchange>& exchange, work job) {
    {
        const std::lock_guard guard(exchange->lock);
        ++exchange->threads_running;
    }
    try {
        return std::thread([exchange, job] {
            job(*exchange);
            const std::lock_guard guard(exchange->lock);
            --exchange->threads_running;
            exchange->changed.notify_all();
        });
    } catch (...) {
        const std::lock_guard guard(exchange->lock);
        --exchange->threads_running;
        throw;
    }
}

// Starts the writer (when there is input) and both readers; the error of a
// thread that could not be started.
std::optional<error> serve_streams(const std::shared_ptr<stream_exchange>& exchange,
                                   std::vector<std::thread>& threads, bool has_input) {
    try {
        threads.reserve(3);
        if (has_input) {
            threads.push_back(start_stream_thread(exchange, [](stream_exchange& ex) {
                write_all_ignoring_errors(ex.input.get(), ex.to_write);
                ex.input.reset();
            }));
        }
        threads.push_back(start_stream_thread(exchange, [](stream_exchange& ex) {
            read_all(ex, ex.output.get(), ex.result.out, ex.out_fits);
        }));
        threads.push_back(start_stream_thread(exchange, [](stream_exchange& ex) {
            read_all(ex, ex.errors.get(), ex.result.err, ex.err_fits);
        }));
    } catch (const std::system_error& e) {
        return from_error_code(e.code());
    } catch (const std::bad_alloc&) {
        return out_of_memory_error("no memory to start a thread for the child's streams");
    }
    return std::nullopt;
}

// How long the output is still read once the child has exited and nothing
// of its job runs any more: what still holds a pipe then is no part of its
// tree (a process that inherited the handle from an unrelated start on
// another thread), and keeps no one waiting longer than this.
constexpr std::chrono::milliseconds drain_grace{500};

// Waits for both outputs of a child that has exited to end; true when they
// did, or when its job has been empty for `drain_grace` (what was read
// counts); false at the deadline or a stop.
bool wait_for_output_end(stream_exchange& exchange, HANDLE tree,
                         std::optional<clock_type::time_point> deadline, bool& cut) {
    // The end of the grace once the job is empty; max() while it is not.
    constexpr auto no_grace = clock_type::time_point::max();
    auto grace_end = no_grace;
    for (;;) {
        auto slice_end = clock_type::now() + stop_check_interval;
        if (deadline && *deadline < slice_end) {
            slice_end = *deadline;
        }
        if (wait_for_streams(exchange, slice_end,
                             [&exchange] { return exchange.outputs_open == 0; })) {
            return true;
        }
        const auto now = clock_type::now();
        if (win32::children_being_stopped() || (deadline && now >= *deadline)) {
            return false;
        }
        if (tree == nullptr || win32::job_has_processes(tree)) {
            grace_end = no_grace;
        } else if (grace_end == no_grace) {
            grace_end = now + drain_grace;
        } else if (now >= grace_end) {
            cut = true;
            return true;
        }
    }
}

error stopped_error() {
    return error{error_kind::interrupted, std::nullopt,
                 "the run is being stopped; the child was ended", std::nullopt};
}

}  // namespace

std::vector<std::string> child_environment(
    const std::vector<std::pair<std::string, std::string>>& changes) {
    // Kept lossless: an inherited value that is not valid Unicode reaches the
    // child as it was.
    std::vector<std::string> inherited;
    for (const std::wstring& entry : win32::environment_entries()) {
        inherited.push_back(win32::to_wtf8(entry));
    }
    return merge_environment(std::move(inherited), changes);
}

result<run_result> run_to_completion(const command& cmd) {
    const std::optional<clock_type::time_point> deadline = deadline_after(cmd.time_limit);
    result<child_process> started = spawn(cmd);
    if (!started) {
        return started.err();
    }
    child_process& child = started.value();
    const auto exchange = std::make_shared<stream_exchange>();
    exchange->output = std::move(child.output);
    exchange->errors = std::move(child.errors);
    if (cmd.stdin_bytes) {
        exchange->input = std::move(child.input);
        exchange->to_write = *cmd.stdin_bytes;
    } else {
        // No input: it ends now.
        child.input.reset();
    }
    std::vector<std::thread> threads;
    const std::optional<error> no_thread =
        serve_streams(exchange, threads, cmd.stdin_bytes.has_value());

    // The child has run its course once it has exited and both its outputs
    // have ended, all within the limit.
    result<bool> finished = false;
    bool exited = false;
    bool output_cut = false;
    if (!no_thread) {
        finished = wait_for_exit(child.process.get(), deadline);
        if (finished && finished.value()) {
            exited = true;
            finished = wait_for_output_end(*exchange, child.tree.get(), deadline, output_cut);
        }
    }
    // Whatever is left of the child's tree goes now: all of it at the limit,
    // at a stop or on an error, and otherwise what the child left running in
    // its job, so that nothing of it goes on working (in a case's home, say)
    // once its run is over. A stream whose pipe is still held after that by
    // something outside the tree is not waited for.
    win32::end_child_tree_and_wait(child.process.get(), child.tree.get(), ending_patience);
    // Streams held by something outside the tree are not waited for again.
    const bool streams_ended = wait_for_streams(
        *exchange,
        clock_type::now() + (output_cut ? std::chrono::milliseconds(0) : ending_patience),
        [&exchange] { return exchange->threads_running == 0; });
    for (std::thread& thread : threads) {
        if (streams_ended) {
            thread.join();
        } else {
            thread.detach();
        }
    }
    if (no_thread) {
        return *no_thread;
    }
    if (!finished) {
        return finished.err();
    }
    if (!finished.value()) {
        if (win32::children_being_stopped()) {
            return stopped_error();
        }
        DWORD code = 0;
        if (exited && ::GetExitCodeProcess(child.process.get(), &code)) {
            return time_limit_error(*cmd.time_limit, static_cast<std::uint32_t>(code));
        }
        return time_limit_error(*cmd.time_limit);
    }
    DWORD code = 0;
    if (!::GetExitCodeProcess(child.process.get(), &code)) {
        return last_os_error();
    }
    const std::lock_guard guard(exchange->lock);
    if (!exchange->out_fits || !exchange->err_fits) {
        return output_too_large(exchange->out_fits, exchange->err_fits);
    }
    exchange->result.exit_code = static_cast<std::uint32_t>(code);
    return std::move(exchange->result);
}

}  // namespace vesk_test::platform
