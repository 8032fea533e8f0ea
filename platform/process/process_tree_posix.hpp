// Finding and ending the processes below a process on Linux, through the
// parent links the kernel shows under /proc (POSIX side only).
#pragma once

#include <sys/types.h>

namespace vesk_test::platform {

// Ends `root` and every process that descends from it through parent links,
// whatever process group or session it is in: each one is stopped before its
// own children are read, so that none can start another unseen, and once
// the tree is known every process in it is killed. A process whose parent
// has already ended is no longer reachable from `root`. Async-signal-safe:
// system calls and fixed buffers only, no allocation.
void end_process_tree(pid_t root);

// Calls `visit(pid, context)` for each child of this process (of any of its
// threads), as /proc lists them; async-signal-safe. False when the list
// cannot be read.
bool for_each_own_child(void (*visit)(pid_t, void*), void* context);

// Calls `visit(pid, context)` for each child of the thread `tid` of this
// process, as /proc lists them; async-signal-safe.
void for_each_child_of_thread(pid_t tid, void (*visit)(pid_t, void*), void* context);

// The process group of `pid` as /proc shows it, or -1 when it cannot be read
// (the process is gone). Async-signal-safe.
pid_t process_group_of(pid_t pid);

}  // namespace vesk_test::platform
