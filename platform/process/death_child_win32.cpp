#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <string>

#include "platform/files/temp_dir.hpp"
#include "platform/process/child_job_win32.hpp"
#include "platform/process/death_child.hpp"
#include "platform/process/helper_process_win32.hpp"
#include "platform/process/pipe_drain_win32.hpp"
#include "platform/process/self_start_win32.hpp"
#include "platform/process/worker_records.hpp"
#include "platform/system/ending_names.hpp"
#include "platform/system/process_end.hpp"
#include "platform/terminal/stdio.hpp"

namespace vesk_test::platform {

namespace {

using win32::unique_handle;

// The record of what the statement's process reached (the last one counts).
constexpr char record_report = 'R';

// The marker of a process started to run a death check's statement:
// "<runner's process id>:<request pipe>,<record pipe>,<statement's standard
// error>", the id of the process that started it and the values of the
// inherited handles of the pipe it reads its request from, of the one it
// writes its records to (worker_records.hpp: the homes it makes, its
// reports) and of the one its standard error goes to once the check is
// reached. Until then its standard output and error go nowhere.
constexpr char marker_name[] = "VESK_TEST_DEATH_STATEMENT";

// What such a process reports to the checking one (the last report counts):
// the check was reached, the statement returned. A process that reports
// neither never reached the check.
constexpr std::string_view returned_report = "returned";

std::string reached(std::string_view check) {
    return "reached " + std::string(check);
}

error unavailable(std::string message) {
    return error{error_kind::unsupported, std::nullopt, std::move(message), std::nullopt};
}

// ---- in the checking process ----

// How the statement's process ended, and what it left.
struct statement_end {
    DWORD code = 0;
    std::string err;
    std::optional<std::string> report;
};

// Starts the executable again for `request` and waits for its end; nullopt
// when it could not be started.
std::optional<statement_end> run_statement_process(std::string_view request) {
    if (!win32::check_children_allowed()) {
        return std::nullopt;
    }
    std::optional<win32::pipe_pair> requests = win32::anonymous_pipe();
    std::optional<win32::pipe_pair> records = win32::anonymous_pipe();
    std::optional<win32::pipe_pair> err = win32::anonymous_pipe();
    if (!requests || !records || !err) {
        return std::nullopt;
    }
    // Standard input, output and error: the null device, each a handle of
    // its own (standard error's is let go of when the statement's pipe
    // takes its place).
    const unique_handle input = win32::inheritable_copy(nullptr);
    const unique_handle output = win32::inheritable_copy(nullptr);
    const unique_handle error_end = win32::inheritable_copy(nullptr);
    const std::string marker =
        std::to_string(::GetCurrentProcessId()) + ":" +
        std::to_string(reinterpret_cast<std::uintptr_t>(requests->read.get())) + "," +
        std::to_string(reinterpret_cast<std::uintptr_t>(records->write.get())) + "," +
        std::to_string(reinterpret_cast<std::uintptr_t>(err->write.get()));
    std::optional<win32::started_helper> started =
        win32::start_helper(marker_name, marker, input.get(), output.get(), error_end.get(),
                            {requests->read.get(), records->write.get(), err->write.get()});
    // The child's ends are its own now: closed here, its end closes the pipes.
    requests->read.reset();
    records->write.reset();
    err->write.reset();
    if (!started) {
        return std::nullopt;
    }
    statement_end end;
    std::string record_bytes;
    {
        win32::pipe_drain record_drain(std::move(records->read), [&](std::string_view bytes) {
            try {
                record_bytes.append(bytes);
            } catch (const std::bad_alloc&) {
            }
        });
        // What the statement wrote; past what memory holds, the rest is dropped.
        win32::pipe_drain err_drain(std::move(err->read), [&](std::string_view bytes) {
            try {
                end.err.append(bytes);
            } catch (const std::bad_alloc&) {
            }
        });
        if (!record_drain.reading() || !err_drain.reading()) {
            // Unread, its pipes would fill and hold it for ever.
            win32::end_child_tree_and_wait(started->process.get(), started->tree.get(),
                                           win32::helper_settle_patience);
            return std::nullopt;
        }
        (void)win32::write_whole(requests->write.get(), request);
        requests->write.reset();
        (void)::WaitForSingleObject(started->process.get(), INFINITE);
        // What it left running goes too, and lets go of the pipes and of the
        // files in its homes.
        win32::end_child_tree_and_wait(started->process.get(), started->tree.get(),
                                       win32::helper_settle_patience);
        const auto settled = std::chrono::steady_clock::now() + win32::helper_settle_patience;
        record_drain.finish_by(settled);
        err_drain.finish_by(settled);
    }
    if (!::GetExitCodeProcess(started->process.get(), &end.code)) {
        end.code = 127;
    }
    // The last report counts; what it left of its homes goes.
    std::set<std::string> homes;
    take_records(record_bytes, homes, [&end](char type, std::string_view bytes) {
        if (type == record_report) {
            end.report = std::string(bytes);
        }
    });
    remove_homes(homes);
    return end;
}

// ---- in a process started to run a statement ----

HANDLE record_pipe = nullptr;
HANDLE statement_stderr = nullptr;
std::mutex record_lock;

// The check was reached, and its statement runs.
std::atomic<bool> statement_running{false};

void send_record(char type, std::string_view bytes) {
    const std::string framed = framed_record(type, bytes);
    const std::lock_guard guard(record_lock);
    (void)win32::write_whole(record_pipe, framed);
}

void on_home_change(bool listed, std::string_view path) {
    send_record(listed ? record_home_listed : record_home_unlisted, path);
}

void flush_c_stdio(DWORD) {
    std::fflush(stdout);
    std::fflush(stderr);
}

}  // namespace

result<child_ending> run_in_child(void (*)(void*), void*, std::string_view relaunch,
                                  std::string_view check) {
    if (relaunch.empty()) {
        return unavailable("outside a case, a death check cannot run its case again");
    }
    const std::optional<statement_end> end = run_statement_process(relaunch);
    if (!end) {
        return unavailable("the executable could not be started again");
    }
    if (!end->report) {
        return unavailable("run again, the case did not reach this check");
    }
    if (*end->report != returned_report && *end->report != reached(check)) {
        const std::string_view other = *end->report;
        return unavailable(another_check_reached(other.substr(other.find(' ') + 1)));
    }
    child_ending ending;
    ending.err = end->err;
    if (*end->report == returned_report) {
        ending.returned = true;
    } else if (win32::is_exception_code(end->code)) {
        ending.exited = false;
        ending.ending_code = end->code;
    } else {
        ending.exit_status = static_cast<int>(end->code);
    }
    return ending;
}

std::string child_ending_text(const child_ending& ending) {
    if (ending.exited) {
        return "exit status " + std::to_string(ending.exit_status);
    }
    return exception_code_text(ending.ending_code);
}

void serve_if_statement_process(statement_body body) {
    const std::optional<std::vector<HANDLE>> marked =
        win32::helper_marker(marker_name, {3}, "one death check");
    if (!marked) {
        return;
    }
    const std::vector<HANDLE>& pipes = *marked;
    // What the statement wrote through C stdio goes out before a fault ends it.
    win32::end_faults_by_their_code(flush_c_stdio);
    const std::string request = win32::read_to_end(pipes[0]);
    ::CloseHandle(pipes[0]);
    record_pipe = pipes[1];
    statement_stderr = pipes[2];
    observe_live_temp_dirs(on_home_change);
    body(request);
    end_statement_process();
}

void statement_reached(std::string_view check) {
    if (statement_stderr != nullptr) {
        std::fflush(nullptr);
        // Standard error was the null device, a handle of its own: the C
        // descriptor lets go of it as it takes the pipe.
        ::SetStdHandle(STD_ERROR_HANDLE, statement_stderr);
        const int made =
            ::_open_osfhandle(reinterpret_cast<std::intptr_t>(statement_stderr), _O_BINARY);
        if (made >= 0) {
            (void)::_dup2(made, 2);
        }
    }
    send_record(record_report, reached(check));
    statement_running.store(true);
}

void statement_returned() {
    std::fflush(nullptr);
    send_record(record_report, returned_report);
    end_at_once(0);
}

void end_statement_process() {
    std::fflush(nullptr);
    while (statement_running.load()) {
        ::Sleep(INFINITE);
    }
    end_at_once(0);
}

}  // namespace vesk_test::platform
