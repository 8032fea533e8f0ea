// The job object every child joins, so that no child outlives the runner
// (Windows side only).
#pragma once

#include <windows.h>

#include <chrono>

#include "platform/system/handle_win32.hpp"
#include "platform/system/result.hpp"

namespace vesk_test::platform::win32 {

// CreateProcessW with these arguments, tried again a few times, briefly
// apart, while it fails with ERROR_INTERNAL_ERROR: a transient refusal (seen
// under Wine while many processes start) after which no process exists.
// Any other failure is returned at once; GetLastError() tells it.
BOOL create_process(const wchar_t* application, wchar_t* command_line, DWORD flags,
                    void* environment, const wchar_t* directory, STARTUPINFOW* startup,
                    PROCESS_INFORMATION* info);

// Fails once end_all_children() has run: the process is about to end.
result<void> check_children_allowed();

// Puts a child created suspended into the process's one kill-on-close job
// (created on first use; what the child starts joins it too, and nothing
// may break away), then into a job of its own nested in that one, then lets
// it run. A child started after end_all_children() is ended at once.
// Returns the child's own job, through which its whole tree can be ended;
// none where the system does not nest jobs.
result<unique_handle> join_job_and_resume(HANDLE process, HANDLE main_thread);

// Ends the child and everything it started: through its own job when it
// has one, else the child alone (its tree then ends with the process's job).
void end_child_tree(HANDLE process, HANDLE tree_job);

// Ends the child and everything it started, as end_child_tree does, when
// any of it still runs, and waits up to `patience` for all of it to be gone:
// the pipes, open files and current directories those processes held are
// then released. A child that has exited may have left processes in its
// job; they are ended here too.
void end_child_tree_and_wait(HANDLE process, HANDLE tree_job, std::chrono::milliseconds patience);

// Whether any process is still in `job`; false when the system cannot tell.
bool job_has_processes(HANDLE job);

// Whether end_all_children() has run: the run is being stopped.
bool children_being_stopped();

// Waits up to `patience` until no child, nor anything a child started, is
// left running; for after end_all_children(), before the homes go.
void wait_for_children_to_end(std::chrono::milliseconds patience);

}  // namespace vesk_test::platform::win32
