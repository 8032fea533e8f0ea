/*
 * Checks and ends processes by id, through a handle that each call opens and closes itself.
 */
#include <windows.h>

#include "e2e/fake_processes.hpp"

namespace e2e {

bool process_running(std::uint64_t pid) {
    const HANDLE process =
        ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr) {
        return false;
    }
    DWORD code = 0;
    // An ended process can still be opened while another handle to it exists, so the exit code
    // decides.
    const bool running = ::GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    ::CloseHandle(process);
    return running;
}

void end_process(std::uint64_t pid) {
    const HANDLE process = ::OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid));
    if (process != nullptr) {
        ::TerminateProcess(process, 1);
        ::CloseHandle(process);
    }
}

}  // namespace e2e
