/*
 * Winds down a run that ends early and words the message about it. Children are ended before the
 * wait, so that cases blocked on them can finish, and leftover directories are reported only after
 * the removal pass.
 */
#include "runner/driver/stopping.hpp"

#include "platform/files/temp_dir.hpp"
#include "platform/process/process.hpp"
#include "runner/driver/homes_left.hpp"
#include "runner/execution/capture.hpp"

namespace vesk_test::runner {

void wind_down(completion_queue& queue, std::size_t running, std::chrono::milliseconds grace) {
    drop_uncaptured_output();
    platform::end_all_children();
    const auto deadline = std::chrono::steady_clock::now() + grace;
    // All waits share one deadline, so `grace` bounds them together, not per case; the first one
    // that yields nothing ends the loop.
    for (std::size_t left = running; left > 0; --left) {
        if (!queue.receive_completion_until(deadline)) {
            break;
        }
    }
    platform::end_adopted_processes();
    platform::remove_live_temp_dirs();
    report_homes_left();
}

std::string interruption_line(std::string_view request_name, std::size_t stopped) {
    return "test run interrupted by " + std::string(request_name) + ": " + std::to_string(stopped) +
           " running " + (stopped == 1 ? "test" : "tests") + " stopped\n";
}

}  // namespace vesk_test::runner

namespace vesk_test::runner {

std::string stopped_case_lines(const std::vector<std::string>& names) {
    std::string lines;
    for (const std::string& name : names) {
        lines += "    " + name + "\n";
    }
    return lines;
}

}  // namespace vesk_test::runner
