#include "platform/system/fatal_endings.hpp"

#include <atomic>
#include <utility>

#include "platform/system/ending_names.hpp"
#include "platform/system/watcher.hpp"

namespace vesk_test::platform {

namespace {

// What the watcher runs after a crash; set once, before the handlers.
std::function<void()> crash_report;
// Set by the dying thread once this process recorded a crash.
std::atomic<bool> crash_recorded{false};
// On the watcher: the report runs once.
bool reported = false;

void on_crash_wake(int) {
    if (!reported && crash_recorded.load()) {
        reported = true;
        crash_report();
    }
}

}  // namespace

bool give_watcher_crash_report(std::function<void()> report) {
    crash_report = std::move(report);
    return watch(watch_channel::crash, watch_duty{on_crash_wake, nullptr, nullptr});
}

void wake_watcher_for_crash() {
    crash_recorded.store(true);
    wake_watcher(watch_channel::crash, 1);
}

std::string fatal_ending_text(const fatal_ending& ending) {
    return ending.is_exception ? exception_code_text(ending.code)
                               : signal_text(static_cast<int>(ending.code));
}

std::string fatal_ending_name(const fatal_ending& ending) {
    const std::string_view name = ending.is_exception ? exception_code_name(ending.code)
                                                      : signal_name(static_cast<int>(ending.code));
    return name.empty() ? fatal_ending_text(ending) : std::string(name);
}

}  // namespace vesk_test::platform
