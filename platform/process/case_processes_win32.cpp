#include "platform/process/case_processes.hpp"

#include <cstdio>
#include <cstdlib>

namespace vesk_test::platform {

// Windows has no fork server: cases stay in the runner's process.
bool start_fork_server(case_process_body) {
    return false;
}

void send_case_report(std::string_view) {}

void end_case_process() {
    std::fflush(nullptr);
    std::_Exit(0);
}

void launch_case_process(std::uint64_t ticket, std::string_view, bool,
                         std::optional<std::chrono::milliseconds>,
                         const case_process_listener& on_end) {
    case_process_end end;
    end.ticket = ticket;
    end.exit_status = 127;
    on_end(std::move(end));
}

void end_case_processes() {}

}  // namespace vesk_test::platform
