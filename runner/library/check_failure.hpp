// The one way a failed check of the library ends: as VESK_CHECK does.
#pragma once

#include <string>

#include "vesk_test/vesk_test.hpp"

namespace vesk_test::detail {

// Records and reports a failed check on the case the calling thread works
// for, then ends the work by throwing where a failed VESK_CHECK does: on a
// case's own thread and in in_this_case work, outside a tear-down and while
// nothing unwinds. Elsewhere (a thread handed the case with case_scope, a
// destructor) it returns, and the caller goes on as after a failed
// VESK_EXPECT: no check throws out of an author's thread function.
void fail_check(std::string message, source_position where);

}  // namespace vesk_test::detail
