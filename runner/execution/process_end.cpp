#include "runner/execution/process_end.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "runner/execution/exit_marker.hpp"
#include "runner/execution/exit_watch.hpp"

namespace vesk_test::runner {

namespace {

// Case threads started and not joined, process-wide: what ending the process
// needs to know.
std::atomic<unsigned> live_case_threads{0};

}  // namespace

void case_thread_starting() {
    live_case_threads.fetch_add(1);
}

void case_thread_joined() {
    live_case_threads.fetch_sub(1);
}

void end_process(int status) {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    clear_exit_marker();
    if (live_case_threads.load() == 0) {
        allow_exit();
        std::exit(status);
    }
    std::_Exit(status);
}

}  // namespace vesk_test::runner
