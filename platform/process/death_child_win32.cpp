#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>

#include "platform/process/case_launch_win32.hpp"
#include "platform/process/death_child.hpp"
#include "platform/system/ending_names.hpp"
#include "platform/system/process_end.hpp"

namespace vesk_test::platform {

namespace {

// What a process started for a death check reports to the checking one (the
// last report counts): the check was reached, the statement returned. A
// process that reports neither never reached the check.
constexpr std::string_view returned_report = "returned";

std::string reached(std::string_view check) {
    return "reached " + std::string(check);
}

// In such a process: the check was reached, and its statement runs.
std::atomic<bool> statement_running{false};

error unavailable(std::string message) {
    return error{error_kind::unsupported, std::nullopt, std::move(message), std::nullopt};
}

}  // namespace

result<child_ending> run_in_child(void (*)(void*), void*, std::string_view relaunch,
                                  std::string_view check) {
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
    if (!end.report) {
        return unavailable("run again, the case did not reach this check");
    }
    if (*end.report != returned_report && *end.report != reached(check)) {
        const std::string_view other = *end.report;
        return unavailable(another_check_reached(other.substr(other.find(' ') + 1)));
    }
    child_ending ending;
    ending.err = end.output;
    if (*end.report == returned_report) {
        ending.returned = true;
    } else if (end.exception_code != 0) {
        ending.exited = false;
        ending.ending_code = end.exception_code;
    } else {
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

void serve_if_statement_process(case_process_body) {}

void statement_reached(std::string_view check) {
    case_stderr_to_runner();
    send_case_report(reached(check));
    statement_running.store(true);
}

void statement_returned() {
    std::fflush(nullptr);
    send_case_report(returned_report);
    end_at_once(0);
}

void end_statement_process() {
    std::fflush(nullptr);
    while (statement_running.load()) {
        ::Sleep(INFINITE);
    }
    end_at_once(0);
}

}  // namespace vesk_test::platform
