/*
 * Looks for a tracer in the process's /proc status, and stops by raising SIGTRAP on the calling
 * thread.
 */
#include <signal.h>

#include <fstream>
#include <string>

#include "platform/system/debugger.hpp"

namespace vesk_test::platform {

bool debugger_attached() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("TracerPid:", 0) == 0) {
            // A nonzero digit means a tracer: "0" has none, "1203" does.
            const std::size_t digit = line.find_first_of("123456789");
            return digit != std::string::npos;
        }
    }
    return false;
}

void stop_in_debugger() {
    ::raise(SIGTRAP);
}

}  // namespace vesk_test::platform
