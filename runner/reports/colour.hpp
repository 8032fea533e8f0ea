// The process's colour facility, chosen once at start.
#pragma once

#include "platform/result.hpp"

namespace runner {

// Chooses the colour facility from the environment; call once at start.
void choose_colour_facility();

platform::result<void> set_terminal_colour(unsigned colour);
platform::result<void> reset_terminal_colour();

}  // namespace runner
