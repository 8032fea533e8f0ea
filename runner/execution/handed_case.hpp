// Which case a thread works for: plain data, so that the public header can
// keep a thread's previous case while it is handed another.
#pragma once

namespace vesk_test::runner {

class case_context;

// The case a thread works for (nullptr: none); `own` when the case runs on
// this thread; `may_end` when a failure may end the work by throwing,
// because something on this thread catches it.
struct handed_case {
    case_context* context = nullptr;
    bool own = false;
    bool may_end = false;
};

}  // namespace vesk_test::runner
