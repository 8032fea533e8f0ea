// A file that exists while the process runs and is removed at every orderly
// end, so that whoever started the process can tell a crash from a result.
#pragma once

#include <string>

#include "platform/system/result.hpp"

namespace vesk_test::runner {

// Creates the file (empty) and remembers it; call once, before any case thread starts.
platform::result<void> arm_exit_marker(std::string path);

// Removes the armed file, once; does nothing when none is armed. Called by
// every orderly end of the process, right before it exits.
void clear_exit_marker();

}  // namespace vesk_test::runner
