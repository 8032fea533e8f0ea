/*
 * Hands both debugger operations straight to their Win32 calls.
 */
#include <windows.h>

#include "platform/system/debugger.hpp"

namespace vesk_test::platform {

bool debugger_attached() {
    return ::IsDebuggerPresent() != FALSE;
}

void stop_in_debugger() {
    ::DebugBreak();
}

}  // namespace vesk_test::platform
