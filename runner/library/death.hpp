// Death checks, for test authors (reached through <vesk_test/vesk_test.hpp>):
//
//     VESK_CHECK_DEATH(parse_or_abort("]"), "unbalanced bracket");
//
// The statement runs in a child process. The check holds when the statement
// ends that process abnormally (a signal, abort, an uncaught exception, or an
// exit status other than 0) and what it wrote to standard error contains the
// text (an empty text: anything). Otherwise it fails the case like
// VESK_CHECK (on a thread handed the case with case_scope it returns then),
// saying what happened and showing the child's standard error. The child is
// the executable started again, which runs the same case up to this check,
// on whichever thread reaches it (the death checks before it hold there
// without running), and then the statement; on Linux, where the calling
// thread is the process's only one, it is a fork of that thread.
#pragma once

#include <string_view>

#include "vesk_test/vesk_test.hpp"

namespace vesk_test::detail {

void check_death(void (*call)(void*), void* work, const char* statement, std::string_view expected,
                 source_position where);

template <class F>
void check_death_of(const F& statement, const char* text, std::string_view expected,
                    source_position where) {
    check_death([](void* work) { (*static_cast<const F*>(work))(); },
                const_cast<void*>(static_cast<const void*>(&statement)), text, expected, where);
}

}  // namespace vesk_test::detail

#define VESK_CHECK_DEATH(statement, text)                                     \
    ::vesk_test::detail::check_death_of([&] { statement; }, #statement, text, \
                                        ::vesk_test::source_position::here())
