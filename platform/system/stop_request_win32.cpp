#include <windows.h>

#include <atomic>
#include <cstdlib>

#include "platform/files/temp_dir.hpp"
#include "platform/process/child_job_win32.hpp"
#include "platform/process/process.hpp"
#include "platform/system/stop_request.hpp"

namespace vesk_test::platform {

namespace {

// Set once, before the handler is installed; the handler only reads them.
std::function<void(const stop_request&)> first_request_handler;
std::chrono::milliseconds stop_grace{0};
std::atomic<int> requests_seen{0};

// The system calls this on a new thread of its own for each event.
BOOL WINAPI on_console_event(DWORD event) {
    stop_request request;
    switch (event) {
        case CTRL_C_EVENT:
            request = {static_cast<int>(event), "Ctrl-C"};
            break;
        case CTRL_BREAK_EVENT:
            request = {static_cast<int>(event), "Ctrl-Break"};
            break;
        case CTRL_CLOSE_EVENT:
            request = {static_cast<int>(event), "console close"};
            break;
        default:
            return FALSE;
    }
    if (requests_seen.fetch_add(1) == 0) {
        first_request_handler(request);
        // Holding this thread is allowed; for a close event the system ends
        // the process anyway a few seconds after the event.
        ::Sleep(static_cast<DWORD>(stop_grace.count()));
    }
    end_all_children();
    // Ending is asynchronous: a process still dying holds its files in a home.
    win32::wait_for_children_to_end(std::chrono::seconds(1));
    remove_live_temp_dirs();
    end_by_stop_request(request);
}

}  // namespace

void watch_stop_requests(std::function<void(const stop_request&)> on_first,
                         std::chrono::milliseconds grace) {
    first_request_handler = std::move(on_first);
    stop_grace = grace;
    // A process started with Ctrl-C ignored never gets this handler called
    // for it: the ignored event stays ignored.
    ::SetConsoleCtrlHandler(on_console_event, TRUE);
}

void end_by_stop_request(const stop_request&) {
    ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(STATUS_CONTROL_C_EXIT));
    std::_Exit(static_cast<int>(STATUS_CONTROL_C_EXIT));
}

}  // namespace vesk_test::platform
