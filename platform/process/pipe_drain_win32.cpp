/*
 * Runs a blocking read loop on a thread of its own until the pipe ends, a read fails or finish_by
 * cancels it.
 */
#include "platform/process/pipe_drain_win32.hpp"

#include <optional>

#include "platform/process/self_start_win32.hpp"

namespace vesk_test::platform::win32 {

pipe_drain::pipe_drain(unique_handle pipe, sink take)
    : pipe_(std::move(pipe)), take_(std::move(take)) {
    if (pipe_.valid()) {
        // The thread holds this object's address, so it starts only once the pipe and sink are in
        // place.
        thread_.reset(::CreateThread(nullptr, 0, run, this, 0, nullptr));
    }
}

pipe_drain::~pipe_drain() {
    finish_by(std::chrono::steady_clock::now());
}

void pipe_drain::finish_by(std::chrono::steady_clock::time_point deadline) {
    if (!thread_.valid()) {
        return;
    }
    if (::WaitForSingleObject(thread_.get(), wait_ms(deadline)) == WAIT_TIMEOUT) {
        // A read that has not begun yet is not cancelled: try until it ends.
        while (::WaitForSingleObject(thread_.get(), 10) == WAIT_TIMEOUT) {
            ::CancelSynchronousIo(thread_.get());
        }
    }
    // With the handle gone, a second call, such as the destructor's, returns at once.
    thread_.reset();
}

DWORD WINAPI pipe_drain::run(void* self) {
    auto& drain = *static_cast<pipe_drain*>(self);
    char chunk[16384];
    DWORD got = 0;
    while (::ReadFile(drain.pipe_.get(), chunk, sizeof chunk, &got, nullptr) && got > 0) {
        // The view points into chunk, which the next read overwrites: the sink must copy what it
        // keeps.
        drain.take_(std::string_view(chunk, got));
    }
    return 0;
}

}  // namespace vesk_test::platform::win32
