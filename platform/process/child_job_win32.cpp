#include "platform/process/child_job_win32.hpp"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

#include "platform/process/process.hpp"

namespace vesk_test::platform {

namespace {

std::atomic<bool> stopping{false};

// The job, process-wide by design: what stopping from outside needs. It is
// never closed by us; the system closes it when the process ends, however it
// ends, and that ends every process still in it.
HANDLE child_job() {
    static const HANDLE job = [] {
        HANDLE made = ::CreateJobObjectW(nullptr, nullptr);
        if (made == nullptr) {
            return made;
        }
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        ::SetInformationJobObject(made, JobObjectExtendedLimitInformation, &limits, sizeof limits);
        return made;
    }();
    return job;
}

// Ids of the processes in the job, as many as one query gives; none when
// the system cannot tell.
std::vector<ULONG_PTR> process_ids_in(HANDLE job) {
    constexpr std::size_t room = 256;
    std::vector<ULONG_PTR> storage(room + 2);
    auto* list = reinterpret_cast<JOBOBJECT_BASIC_PROCESS_ID_LIST*>(storage.data());
    list->NumberOfAssignedProcesses = room;
    if (!::QueryInformationJobObject(job, JobObjectBasicProcessIdList, list,
                                     static_cast<DWORD>(storage.size() * sizeof(ULONG_PTR)),
                                     nullptr) &&
        ::GetLastError() != ERROR_MORE_DATA) {
        return {};
    }
    const std::size_t count = std::min<std::size_t>(list->NumberOfProcessIdsInList, room);
    return std::vector<ULONG_PTR>(list->ProcessIdList, list->ProcessIdList + count);
}

DWORD milliseconds_until(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return static_cast<DWORD>(std::clamp<std::int64_t>(left.count() + 1, 0, 0x7FFFFFFF));
}

// Waits until no process is left in the job, or the deadline.
void wait_until_empty(HANDLE job, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        const std::vector<ULONG_PTR> ids = process_ids_in(job);
        if (ids.empty() || std::chrono::steady_clock::now() >= deadline) {
            return;
        }
        bool waited = false;
        for (const ULONG_PTR id : ids) {
            const win32::unique_handle process(
                ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(id)));
            if (process.valid()) {
                ::WaitForSingleObject(process.get(), milliseconds_until(deadline));
                waited = true;
            }
        }
        if (!waited) {
            // Listed but not to be opened: gone by now, or about to be.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
}

}  // namespace

namespace win32 {

result<void> check_children_allowed() {
    if (stopping.load()) {
        return error{error_kind::interrupted, std::nullopt,
                     "the run is being stopped; no child process is started", std::nullopt};
    }
    return {};
}

BOOL create_process(const wchar_t* application, wchar_t* command_line, DWORD flags,
                    void* environment, const wchar_t* directory, STARTUPINFOW* startup,
                    PROCESS_INFORMATION* info) {
    // The pause before each try: none before the first.
    constexpr DWORD pauses_ms[] = {0, 10, 50, 200};
    for (const DWORD pause : pauses_ms) {
        ::Sleep(pause);
        if (::CreateProcessW(application, command_line, nullptr, nullptr, TRUE, flags, environment,
                             directory, startup, info)) {
            return TRUE;
        }
        if (::GetLastError() != ERROR_INTERNAL_ERROR) {
            break;
        }
    }
    return FALSE;
}

result<unique_handle> join_job_and_resume(HANDLE process, HANDLE main_thread) {
    // Best effort: a system that refuses (a job of a job on an old system)
    // still runs the child, without the guarantee.
    if (const HANDLE job = child_job(); job != nullptr) {
        ::AssignProcessToJobObject(job, process);
    }
    // The child's own job, joined second so that it nests in the one above:
    // ending the process's job still ends this child's tree too.
    unique_handle tree(::CreateJobObjectW(nullptr, nullptr));
    if (tree.valid() && !::AssignProcessToJobObject(tree.get(), process)) {
        tree.reset();
    }
    // A stop that ended the job's processes before this child was in it has
    // missed it: end it here instead.
    if (stopping.load()) {
        ::TerminateProcess(process, 1);
    }
    if (::ResumeThread(main_thread) == static_cast<DWORD>(-1)) {
        const error failed = last_os_error();
        end_child_tree(process, tree.get());
        return failed;
    }
    return tree;
}

void end_child_tree(HANDLE process, HANDLE tree_job) {
    if (tree_job == nullptr || !::TerminateJobObject(tree_job, 1)) {
        ::TerminateProcess(process, 1);
    }
}

void end_child_tree_and_wait(HANDLE process, HANDLE tree_job, std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    // Ending an empty job, or one whose child has exited, changes nothing
    // about the child's exit code.
    end_child_tree(process, tree_job);
    ::WaitForSingleObject(process, milliseconds_until(deadline));
    if (tree_job != nullptr) {
        wait_until_empty(tree_job, deadline);
    }
}

bool job_has_processes(HANDLE job) {
    return !process_ids_in(job).empty();
}

bool children_being_stopped() {
    return stopping.load();
}

void wait_for_children_to_end(std::chrono::milliseconds patience) {
    if (const HANDLE job = child_job(); job != nullptr) {
        wait_until_empty(job, std::chrono::steady_clock::now() + patience);
    }
}

}  // namespace win32

void end_all_children() {
    stopping.store(true);
    if (const HANDLE job = child_job(); job != nullptr) {
        ::TerminateJobObject(job, 1);
    }
}

void wait_for_ended_children(std::chrono::milliseconds patience) {
    win32::wait_for_children_to_end(patience);
}

}  // namespace vesk_test::platform
