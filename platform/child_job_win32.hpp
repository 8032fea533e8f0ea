// The job object every child joins, so that no child outlives the runner
// (Windows side only).
#pragma once

#include <windows.h>

#include "platform/result.hpp"

namespace platform::win32 {

// Fails once end_all_children() has run: the process is about to end.
result<void> check_children_allowed();

// Puts a child created suspended into the process's one kill-on-close job
// (created on first use; what the child starts joins it too, and nothing
// may break away), then lets it run. A child started after
// end_all_children() is ended at once.
result<void> join_job_and_resume(HANDLE process, HANDLE main_thread);

}  // namespace platform::win32
