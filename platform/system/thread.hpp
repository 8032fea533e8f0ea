// Threads with a chosen stack size and a name.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>

#include "platform/system/result.hpp"

namespace vesk_test::platform {

// A started thread; join() or detach() exactly once before it dies.
class thread_handle {
public:
    thread_handle() = default;
    thread_handle(thread_handle&&) noexcept;
    thread_handle& operator=(thread_handle&&) noexcept;
    ~thread_handle();

    // Waits for the thread; true when its function ended by an exception.
    bool join();
    void detach();
    bool joinable() const { return state_ != nullptr; }

    struct state;

private:
    friend result<thread_handle> start_thread(std::size_t, std::function<void()>);
    std::unique_ptr<state> state_;
};

// Starts `body` on a new thread with at least `stack_size` bytes of stack
// (rounded up to the platform minimum). A refusal because a thread limit is
// reached is an error of kind would_block.
result<thread_handle> start_thread(std::size_t stack_size, std::function<void()> body);

// Names the calling thread at the OS level, best effort (Linux keeps 15 bytes).
void set_os_thread_name(std::string_view name);

}  // namespace vesk_test::platform
