// The process's colour facility, chosen once before the run when colour is used.
#pragma once

#include "platform/system/result.hpp"

namespace vesk_test::runner {

// Chooses the colour facility from the environment; call once, before any
// case thread starts, and only when the report is coloured. Until then the
// two calls below write nothing.
void choose_colour_facility();

platform::result<void> set_terminal_colour(unsigned colour);
platform::result<void> reset_terminal_colour();

}  // namespace vesk_test::runner
