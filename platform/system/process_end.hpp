// How this process ends: telling the runner's own process from a child that
// a case forked, ending at once, and a hook that runs when exit is called.
#pragma once

namespace vesk_test::platform {

// Remembers the calling process as the runner's own; call once, at start.
void remember_runner_process();

// True in a process forked from the remembered one (a case's child that runs
// the runner's code); never on Windows, which does not fork, and never before
// a process was remembered. Async-signal-safe.
bool in_forked_child();

// False in any process but the remembered one, whatever made it (fork, a
// library's clone, a child of a child), by comparing process ids; true
// before a process was remembered and always on Windows. For the signal
// handlers, which must leave a process a case made to the signals' default
// effect. Async-signal-safe.
bool in_runner_process();

// Ends the calling process now with `status`: no exit handler runs and no
// stream is flushed.
[[noreturn]] void end_at_once(int status);

// Registers `hook` to run when the process calls exit, before the exit
// handlers and static destructors registered until then. It gets the status
// given to exit on POSIX, and 0 on Windows, where exit handlers are not told
// the status (and no forked child needs it). Each call registers one more run
// of the same hook; called from inside the hook while exit runs, it puts the
// hook back on top, so that exit called meanwhile on another thread (glibc
// hands concurrent callers the next handler) runs the hook again rather than
// the handlers and destructors below it.
void call_on_exit(void (*hook)(int status));

}  // namespace vesk_test::platform
