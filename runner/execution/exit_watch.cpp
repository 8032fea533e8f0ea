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
#include "runner/execution/case_context.hpp"
#include "runner/execution/guard.hpp"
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

// Set once, before the first case starts: who finishes the report, and the
// thread that does.
bool (*exit_hand_over)() = nullptr;
std::thread::id main_thread;
// The recorded call, written once by the thread that won `ending`.
exit_call recorded;
// What the main thread hands the thread that called exit: the report to run.
std::atomic<void (*)(void*)> exit_finish{nullptr};
std::atomic<void*> exit_finish_context{nullptr};

// How often the thread that called exit looks for the report it is handed.
constexpr std::chrono::milliseconds finish_poll{5};

// On a thread other than main: records the call and hands the run's end to
// the main thread, which ends the process; returns when it did not in time.
// Returns at once when nothing will take the run's end (the run's own end
// has begun).
void hand_over_and_wait() {
    recorded.case_name = current_case;
    // A thread handed a case (case_scope, in_this_case) calls exit for it.
    recorded.ticket = this_thread_ticket() != 0 ? this_thread_ticket() : handed_case_ticket();
    recorded.buffer = thread_capture() != nullptr ? thread_capture() : handed_case_output();
    // Nothing this thread prints from now on is the case's.
    set_thread_capture(nullptr);
    if (!exit_hand_over()) {
        return;
    }
    const auto give_up = std::chrono::steady_clock::now() + exit_report_bound;
    while (std::chrono::steady_clock::now() < give_up) {
        if (void (*const finish)(void*) = exit_finish.load()) {
            finish(exit_finish_context.load());
        }
        std::this_thread::sleep_for(finish_poll);
    }
}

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
    capture_buffer* buffer = thread_capture();
    if (exit_hand_over != nullptr && std::this_thread::get_id() != main_thread) {
        hand_over_and_wait();
        // The main thread may hold the output locks for good by now.
        buffer = recorded.buffer;
    } else {
        stderr_lock().seize();
        stdout_lock().seize();
    }
    const char* data = nullptr;
    std::size_t size = 0;
    if (buffer != nullptr && buffer->try_view(data, size)) {
        platform::write_stdout_quietly(std::string_view(data, size));
    }
    try {
        platform::write_stderr_quietly(exit_call_line(current_case));
    } catch (...) {
        // Out of memory: the status says it.
    }
    end_exited_run();
}

}  // namespace

running_case::running_case(std::string_view name) {
    current_case = name;
}

running_case::~running_case() {
    current_case = {};
}

void watch_exit_calls(bool (*hand_over)()) {
    exit_hand_over = hand_over;
    main_thread = std::this_thread::get_id();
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

void finish_exit_on_calling_thread(void (*finish)(void*), void* context) {
    exit_finish_context.store(context);
    exit_finish.store(finish);
    wait_for_the_end();
}

void end_exited_run() {
    platform::end_all_children();
    // As a stop does: a process still dying holds its files in a home.
    platform::wait_for_ended_children(exit_patience);
    platform::end_adopted_processes();
    platform::remove_live_temp_dirs();
    std::fflush(nullptr);
    platform::end_at_once(101);
}

const exit_call& recorded_exit_call() {
    return recorded;
}

std::string exit_call_line(std::string_view case_name) {
    if (case_name.empty()) {
        return "error: exit was called while tests were running\n";
    }
    return "error: test `" + std::string(case_name) +
           "` called exit, which ends the whole test run\n";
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
