// An attached debugger: whether there is one, and stopping in it.
#pragma once

namespace vesk_test::platform {

// Whether a debugger is attached to this process (Linux: a tracer in
// /proc/self/status; Windows: IsDebuggerPresent).
bool debugger_attached();

// Stops in the attached debugger at the caller (SIGTRAP; DebugBreak); the
// process goes on when the debugger lets it. Only with a debugger attached:
// without one the process would end.
void stop_in_debugger();

}  // namespace vesk_test::platform
