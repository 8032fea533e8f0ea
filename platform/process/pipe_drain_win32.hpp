// Reading a helper's pipe to its end on a thread of its own (Windows side
// only): anonymous pipes have no overlapped reads, and a helper's output and
// records must be read while the runner waits for its end.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <string_view>

#include "platform/system/handle_win32.hpp"

namespace vesk_test::platform::win32 {

// How long what a helper left may take to go, and its pipes to reach their
// end, once it ended.
inline constexpr std::chrono::milliseconds helper_settle_patience{5000};

// Reads `pipe` until its end, handing each piece to `take` on the reading
// thread. Without a thread (none could be made) nothing is read.
class pipe_drain {
  public:
    using sink = std::function<void(std::string_view bytes)>;

    pipe_drain(unique_handle pipe, sink take);
    pipe_drain(const pipe_drain&) = delete;
    pipe_drain& operator=(const pipe_drain&) = delete;
    // Stops the read at once when it has not ended.
    ~pipe_drain();

    // A thread reads the pipe.
    bool reading() const { return thread_.valid(); }

    // Waits for the pipe's end until `deadline`; past it, something outside
    // the helper's tree holds the pipe, and the read is stopped: what the
    // helper wrote is in by then. `take` is called no more once this returns.
    void finish_by(std::chrono::steady_clock::time_point deadline);

  private:
    static DWORD WINAPI run(void* self);

    unique_handle pipe_;
    sink take_;
    unique_handle thread_;
};

}  // namespace vesk_test::platform::win32
