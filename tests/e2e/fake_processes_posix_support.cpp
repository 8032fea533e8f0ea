#include <signal.h>

#include "e2e/fake_processes.hpp"
#include "platform/files/fs.hpp"

namespace e2e {

bool process_running(std::uint64_t pid) {
    const auto stat = vesk_test::platform::read_file("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) {
        return false;
    }
    // "pid (name) S ...": the state follows the last parenthesis.
    const auto close = stat.value().rfind(')');
    return close == std::string::npos || stat.value().substr(close + 2, 1) != "Z";
}

void end_process(std::uint64_t pid) {
    ::kill(static_cast<pid_t>(pid), SIGKILL);
}

}  // namespace e2e
