#include <condition_variable>
#include <mutex>
#include <optional>

#include "platform/process/case_launch_win32.hpp"
#include "platform/process/death_child.hpp"
#include "platform/system/ending_names.hpp"

namespace vesk_test::platform {

namespace {

error unavailable(std::string message) {
    return error{error_kind::unsupported, std::nullopt, std::move(message), std::nullopt};
}

}  // namespace

result<child_ending> run_in_child(void (*)(void*), void*, std::string_view relaunch) {
    if (relaunch.empty()) {
        return unavailable("outside a case, a death check cannot run its case again");
    }
    struct waiter {
        std::mutex lock;
        std::condition_variable ended;
        std::optional<case_process_end> end;
    };
    const auto wait = std::make_shared<waiter>();
    win32::launch_statement_process(relaunch, [wait](case_process_end end) {
        const std::lock_guard guard(wait->lock);
        wait->end = std::move(end);
        wait->ended.notify_all();
    });
    std::unique_lock guard(wait->lock);
    wait->ended.wait(guard, [&] { return wait->end.has_value(); });
    const case_process_end& end = *wait->end;
    if (end.not_started) {
        return unavailable("the executable could not be started again");
    }
    if (end.exception_code == 0 && end.exit_status == check_not_reached_status) {
        return unavailable("run again, the case did not reach this check");
    }
    child_ending ending;
    ending.err = end.output;
    if (end.exception_code != 0) {
        ending.exited = false;
        ending.ending_code = end.exception_code;
    } else if (end.exit_status != statement_returned_status) {
        ending.exit_status = end.exit_status;
    }
    return ending;
}

std::string child_ending_text(const child_ending& ending) {
    if (ending.exited) {
        return "exit status " + std::to_string(ending.exit_status);
    }
    return exception_code_text(ending.ending_code);
}

}  // namespace vesk_test::platform
