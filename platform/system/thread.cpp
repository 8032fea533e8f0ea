// Threads through pthreads on both sides: glibc on Linux, winpthreads on
// Windows, both of which honour a requested stack size.
#include <pthread.h>

#include <atomic>
#include <climits>

#include "platform/system/thread.hpp"

namespace vesk_test::platform {

// Lives on the heap because the thread holds its address, which must stay the same when the handle
// is moved.
struct thread_handle::state {
    pthread_t thread{};
    std::function<void()> body;
    std::atomic<bool> threw{false};
};

namespace {

void* thread_entry(void* raw) {
    auto* s = static_cast<thread_handle::state*>(raw);
    // An exception that left a thread's entry function would end the process; it is noted for
    // join() instead.
    try {
        s->body();
    } catch (...) {
        s->threw = true;
    }
    return nullptr;
}

std::size_t round_up_stack(std::size_t requested) {
    std::size_t minimum = 16384;
#ifdef PTHREAD_STACK_MIN
    minimum = static_cast<std::size_t>(PTHREAD_STACK_MIN);
#endif
    std::size_t size = requested < minimum ? minimum : requested;
    constexpr std::size_t page = 4096;
    // Rounds up to whole pages: 20000 becomes 5 pages, 20480 bytes.
    return (size + page - 1) / page * page;
}

}  // namespace

thread_handle::thread_handle(thread_handle&&) noexcept = default;
thread_handle& thread_handle::operator=(thread_handle&&) noexcept = default;

thread_handle::~thread_handle() {
    if (state_) {
        detach();
    }
}

bool thread_handle::join() {
    // Needs a joinable handle. Once this returns the body has ended, so the flag is final and the
    // state can be freed.
    pthread_join(state_->thread, nullptr);
    const bool threw = state_->threw;
    state_.reset();
    return threw;
}

void thread_handle::detach() {
    // The state must outlive the thread, which may still be running.
    pthread_detach(state_->thread);
    (void)state_.release();
}

result<thread_handle> start_thread(std::size_t stack_size, std::function<void()> body) {
    auto s = std::make_unique<thread_handle::state>();
    s->body = std::move(body);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, round_up_stack(stack_size));
    const int rc = pthread_create(&s->thread, &attr, thread_entry, s.get());
    pthread_attr_destroy(&attr);
    // pthread_create returns its error code instead of setting errno. No thread has started then,
    // so `s` frees the state on return.
    if (rc != 0) {
        return errno_error(rc);
    }
    thread_handle handle;
    handle.state_ = std::move(s);
    return handle;
}

}  // namespace vesk_test::platform
