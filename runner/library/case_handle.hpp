// Handing the running case to a thread it starts, so that a check failing on
// that thread fails this case:
//
//     std::thread worker([c = vesk_test::this_case()] {
//         vesk_test::case_scope scope(c);
//         VESK_CHECK(compute() == 42);   // fails the case; the thread goes on
//     });
//
// or, so that a failure also ends the thread's work (as it ends a case body):
//
//     std::thread worker(vesk_test::in_this_case([] { VESK_CHECK(compute() == 42); }));
//
// A check on a thread of your own never throws out of the thread's function;
// only vesk_test::fail() (and what calls it, as vesk_test::check) cannot
// return, so on a thread of your own use it inside in_this_case().
#pragma once

#include <memory>
#include <utility>

#include "runner/execution/handed_case.hpp"

namespace vesk_test {

class case_handle;
class case_scope;

namespace detail {
// Runs `call(work)` for the handed case, catching the failure that ends it.
void run_handed(const case_handle& handle, void (*call)(void*), void* work);
}  // namespace detail

// The case running on the calling thread (or handed to it); empty outside
// any case.
class case_handle {
  public:
    case_handle() = default;
    explicit operator bool() const { return context_ != nullptr; }

  private:
    friend case_handle this_case();
    friend class case_scope;
    explicit case_handle(std::shared_ptr<runner::case_context> context)
        : context_(std::move(context)) {}

    std::shared_ptr<runner::case_context> context_;
};

// The case the calling thread works for, to hand to a thread it starts.
case_handle this_case();

// While it lives, the calling thread works for the handed case: a failed
// check, expectation or fail() fails that case, and its report joins the
// case's output. Once the case has ended, a failure on the thread fails the
// run instead. An empty handle changes nothing.
class case_scope {
  public:
    explicit case_scope(const case_handle& handle) : case_scope(handle, false) {}
    ~case_scope();
    case_scope(const case_scope&) = delete;
    case_scope& operator=(const case_scope&) = delete;

  private:
    friend void detail::run_handed(const case_handle&, void (*)(void*), void*);
    case_scope(const case_handle& handle, bool may_end);

    case_handle handle_;
    runner::handed_case previous_;
};

// A function for a thread: it runs `work` for the calling thread's case
// (handed over as by case_scope), and a failure there ends `work`, as it
// would end a case body, rather than the thread; an exception escaping
// `work` fails the case too.
template <class F>
auto in_this_case(F work) {
    return [handle = this_case(), work = std::move(work)]() mutable {
        detail::run_handed(
            handle, [](void* w) { (*static_cast<F*>(w))(); }, &work);
    };
}

}  // namespace vesk_test
