#include <windows.h>

#include <csignal>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "platform/system/backtrace.hpp"
#include "platform/system/fatal_endings.hpp"

namespace vesk_test::platform {

namespace {

// The exit code with which the C runtime ends an abort.
constexpr UINT abort_exit_code = 3;

// Process-wide, what the crash path needs: the recorder and the event that
// wakes the watcher.
bool (*recorder)(const fatal_ending&) = nullptr;
HANDLE wake_event = nullptr;

// Records the ending and parks the dying thread; the watcher ends the process.
void catch_ending(const fatal_ending& ending) {
    if (wake_event == nullptr || recorder == nullptr || !recorder(ending)) {
        end_by_fatal(ending);
    }
    SetEvent(wake_event);
    for (;;) {
        Sleep(INFINITE);
    }
}

extern "C" void on_abort_signal(int) {
    record_crash_frames(nullptr);
    catch_ending(fatal_ending{SIGABRT, false});
}

LONG WINAPI on_unhandled_exception(EXCEPTION_POINTERS* pointers) {
    record_crash_frames(pointers->ContextRecord);
    catch_ending(
        fatal_ending{static_cast<std::uint32_t>(pointers->ExceptionRecord->ExceptionCode), true});
    return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

bool is_abort(const fatal_ending& ending) {
    return !ending.is_exception && ending.code == SIGABRT;
}

void watch_fatal_endings(bool (*record)(const fatal_ending&), std::function<void()> report) {
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (event == nullptr) {
        return;
    }
    try {
        std::thread([event, report = std::move(report)] {
            WaitForSingleObject(event, INFINITE);
            report();
        }).detach();
    } catch (const std::system_error&) {
        CloseHandle(event);
        return;
    }
    recorder = record;
    wake_event = event;
    std::signal(SIGABRT, on_abort_signal);
    SetUnhandledExceptionFilter(on_unhandled_exception);
}

void end_by_fatal(const fatal_ending& ending) {
    TerminateProcess(GetCurrentProcess(), is_abort(ending) ? abort_exit_code : ending.code);
    std::_Exit(static_cast<int>(abort_exit_code));
}

}  // namespace vesk_test::platform
