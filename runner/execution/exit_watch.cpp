#include "runner/execution/exit_watch.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "platform/files/temp_dir.hpp"
#include "platform/process/process.hpp"
#include "platform/system/process_end.hpp"
#include "platform/terminal/stdio.hpp"
#include "runner/execution/capture.hpp"
#include "runner/reports/output_lock.hpp"

namespace vesk_test::runner {

namespace {

// The case the calling thread runs. Trivially destructible, so that exit
// leaves it intact while its handlers run.
thread_local std::string_view current_case;

std::atomic<bool> exit_allowed{false};
std::atomic<bool> ending{false};

// How many runs of the check stand on top of the other exit handlers at
// start: threads that call exit at the same moment each take one before any
// of them has put it back.
constexpr int stacked_checks = 4;

// How long the ended children get to be gone before the homes are removed.
constexpr std::chrono::seconds exit_patience{1};

// Exit called on another thread while one already ends the run: that one
// ends the process, so this thread waits for it.
[[noreturn]] void wait_for_the_end() {
    for (;;) {
        std::this_thread::sleep_for(std::chrono::hours(1));
    }
}

// Whether a check failed in this process since it was forked from the runner
// (the flag is copied into the child; only the child sets it).
std::atomic<bool> failed_in_forked_child{false};

void on_exit_called(int status) {
    if (platform::in_forked_child()) {
        // What the child printf'd goes out, as exit would do; the runner's
        // handlers and destructors are not the child's to run.
        std::fflush(nullptr);
        platform::end_at_once(forked_child_status(status));
    }
    if (exit_allowed.load()) {
        return;
    }
    // Back on top before anything else, for exit called on another thread.
    platform::call_on_exit(on_exit_called);
    if (ending.exchange(true)) {
        wait_for_the_end();
    }
    stderr_lock().seize();
    stdout_lock().seize();
    const char* data = nullptr;
    std::size_t size = 0;
    if (capture_buffer* buffer = thread_capture();
        buffer != nullptr && buffer->try_view(data, size)) {
        platform::write_stdout_quietly(std::string_view(data, size));
    }
    if (current_case.empty()) {
        platform::write_stderr_quietly("error: exit was called while tests were running\n");
    } else {
        for (const std::string_view piece :
             {std::string_view("error: test `"), current_case,
              std::string_view("` called exit, which ends the whole test run\n")}) {
            platform::write_stderr_quietly(piece);
        }
    }
    platform::end_all_children();
    // As a stop does: a process still dying holds its files in a home.
    platform::wait_for_ended_children(exit_patience);
    platform::remove_live_temp_dirs();
    std::fflush(nullptr);
    platform::end_at_once(101);
}

}  // namespace

running_case::running_case(std::string_view name) {
    current_case = name;
}

running_case::~running_case() {
    current_case = {};
}

void watch_exit_calls() {
    // Creates the registry of live homes now, so that it is still there when
    // the check runs: a static made later is destroyed before it.
    platform::prepare_live_temp_dirs();
    for (int i = 0; i < stacked_checks; ++i) {
        platform::call_on_exit(on_exit_called);
    }
}

void allow_exit() {
    exit_allowed.store(true);
}

std::string_view running_case_name() {
    return current_case;
}

void note_failure_in_forked_child() {
    failed_in_forked_child.store(true);
}

int forked_child_status(int status) {
    return status == 0 && failed_in_forked_child.load() ? 101 : status;
}

void end_if_forked_child(int status) {
    if (platform::in_forked_child()) {
        // What the child printed goes out before it ends.
        std::cout.flush();
        std::cerr.flush();
        std::fflush(nullptr);
        platform::end_at_once(forked_child_status(status));
    }
}

}  // namespace vesk_test::runner
