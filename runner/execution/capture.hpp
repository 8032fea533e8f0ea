// Per-thread capture of what a case prints through std::cout, std::cerr and std::clog.
#pragma once

#include <atomic>
#include <string>
#include <string_view>

namespace vesk_test::runner {

// The bytes one case printed, in order; guarded by a lock-free flag so that
// the unrecoverable-failure guard can read it from a signal handler.
//
// Appending never throws. When the buffer cannot grow, the output is cut: the
// beginning is kept, later writes are kept only while they fit in the room
// left, and the content ends with `cut_note`.
class capture_buffer {
  public:
    void append(std::string_view bytes) noexcept;
    // The content so far, handed over without a copy; the buffer is left
    // empty. A cut content ends with the note.
    std::string take() noexcept;
    // The content, unless the buffer is being written right now (the guard's
    // read on the failing thread); false then.
    bool try_view(const char*& data, std::size_t& size) noexcept;

    // What ends a content that was cut for want of memory.
    static constexpr std::string_view cut_note = "\n[captured output cut: out of memory]\n";

  private:
    void cut() noexcept;

    std::atomic_flag busy_ = ATOMIC_FLAG_INIT;
    std::string bytes_;
    bool cut_ = false;
};

// Routes std::cout, std::cerr and std::clog through one dispatcher: into the
// calling thread's capture buffer when one is set, else straight to the real
// standard output / error. Call once before any case thread starts.
void install_capture_dispatcher();

// From now on, what any thread prints outside a capture is dropped: the run
// is ending while cases still run, and what they print as they are ended
// (with capture off) would report failures that are not theirs.
void drop_uncaptured_output();

// Sets (or, with nullptr, clears) the calling thread's capture target; the
// caller keeps the buffer alive while it is set.
void set_thread_capture(capture_buffer* buffer);

// The calling thread's capture target, or nullptr.
capture_buffer* thread_capture();

}  // namespace vesk_test::runner
