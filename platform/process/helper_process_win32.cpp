/*
 * Decides how a helper process ends: a fault becomes its exit code, captured output is flushed
 * first where it was buffered, and a normal end picks between exit and an immediate end. The fault
 * filter runs on the thread that faulted, so the observer, the buffering flag and the first
 * fault's code are atomics.
 */
#include "platform/process/helper_process_win32.hpp"

// After windows.h, which it needs.
#include <tlhelp32.h>

#include <atomic>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include "platform/system/handle_win32.hpp"
#include "platform/system/process_end.hpp"
#include "platform/terminal/stdio.hpp"

namespace vesk_test::platform::win32 {

namespace {

std::atomic<void (*)(DWORD)> fault_observer{nullptr};
std::atomic<bool> output_buffered{false};
std::atomic<DWORD> first_fault{0};

LONG WINAPI end_by_exception(EXCEPTION_POINTERS* pointers) {
    DWORD none = 0;
    const DWORD code = pointers->ExceptionRecord->ExceptionCode;
    // Only the first fault swaps its code in for 0 and goes on to the observer and the flush. A
    // later one, on another thread or raised inside either, finds the code set and goes straight
    // to ending the process with it.
    if (first_fault.compare_exchange_strong(none, code)) {
        if (void (*observer)(DWORD) = fault_observer.load(); observer != nullptr) {
            observer(code);
        }
        flush_captured_output();
    }
    ::TerminateProcess(::GetCurrentProcess(), first_fault.load());
    return EXCEPTION_CONTINUE_SEARCH;
}

void flush_on_abort(int) {
    flush_captured_output();
    // The C runtime's abort ends the process once this returns.
}

// The calling thread is the only one of this process, by a snapshot of the
// system's threads.
bool only_thread_left() {
    const unique_handle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
    // A failed snapshot counts as not being alone, so end_helper_process then skips exit.
    if (!snapshot.valid()) {
        return false;
    }
    const DWORD self = ::GetCurrentProcessId();
    THREADENTRY32 entry{};
    // Thread32First fails unless the size is filled in beforehand.
    entry.dwSize = sizeof entry;
    int threads = 0;
    for (BOOL more = ::Thread32First(snapshot.get(), &entry); more;
         more = ::Thread32Next(snapshot.get(), &entry)) {
        // The snapshot covers every process's threads whatever id it was given, hence the check of
        // the owner.
        threads += entry.th32OwnerProcessID == self ? 1 : 0;
    }
    return threads == 1;
}

}  // namespace

void end_faults_by_their_code(void (*on_fault)(DWORD code)) {
    fault_observer.store(on_fault);
    ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    ::SetUnhandledExceptionFilter(end_by_exception);
}

void buffer_captured_output() {
    constexpr std::size_t buffer_size = 64 * 1024;
    std::setvbuf(stdout, nullptr, _IOFBF, buffer_size);
    std::setvbuf(stderr, nullptr, _IOFBF, buffer_size);
    output_buffered.store(true);
    flush_c_stdio_before_writes();
    std::signal(SIGABRT, flush_on_abort);
}

void flush_captured_output() {
    if (output_buffered.load()) {
        std::fflush(stdout);
        std::fflush(stderr);
    }
}

void end_helper_process() {
    std::fflush(nullptr);
    if (only_thread_left()) {
        std::exit(0);
    }
    end_at_once(0);
}

}  // namespace vesk_test::platform::win32
