#include "platform/child_job_win32.hpp"

#include <atomic>

#include "platform/process.hpp"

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

}  // namespace

namespace win32 {

result<void> check_children_allowed() {
    if (stopping.load()) {
        return error{error_kind::interrupted, std::nullopt,
                     "the run is being stopped; no child process is started", std::nullopt};
    }
    return {};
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

}  // namespace win32

void end_all_children() {
    stopping.store(true);
    if (const HANDLE job = child_job(); job != nullptr) {
        ::TerminateJobObject(job, 1);
    }
}

}  // namespace vesk_test::platform
