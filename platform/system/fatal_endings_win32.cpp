#include <windows.h>

#include <csignal>
#include <cstdlib>
#include <utility>

#include "platform/system/backtrace.hpp"
#include "platform/system/fatal_endings.hpp"
#include "platform/system/watcher.hpp"

namespace vesk_test::platform {

namespace {

// The exit code with which the C runtime ends an abort.
constexpr UINT abort_exit_code = 3;

// Process-wide, what the crash path needs: the recorder.
bool (*recorder)(const fatal_ending&) = nullptr;

// Records the ending and parks the dying thread; the watcher ends the
// process. A crash of the watcher itself, which no thread could report, ends
// it at once.
void catch_ending(const fatal_ending& ending) {
    if (on_watcher_thread() || recorder == nullptr || !recorder(ending)) {
        end_by_fatal(ending);
    }
    wake_watcher_for_crash();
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
    if (!give_watcher_crash_report(std::move(report))) {
        return;
    }
    recorder = record;
    std::signal(SIGABRT, on_abort_signal);
    SetUnhandledExceptionFilter(on_unhandled_exception);
}

void end_by_fatal(const fatal_ending& ending) {
    TerminateProcess(GetCurrentProcess(), is_abort(ending) ? abort_exit_code : ending.code);
    std::_Exit(static_cast<int>(abort_exit_code));
}

}  // namespace vesk_test::platform
