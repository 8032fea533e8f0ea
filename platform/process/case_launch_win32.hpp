// Starting a case process to run one statement of a death check (Windows
// side only): the executable again, which runs the case up to that check.
#pragma once

#include <string_view>

#include "platform/process/case_processes.hpp"

namespace vesk_test::platform::win32 {

// Starts a case process for `request` whose standard output and error go
// nowhere until case_stderr_to_runner(); the output that `on_end` gets is
// what its standard error wrote from then on. Any thread may call it.
void launch_statement_process(std::string_view request, const case_process_listener& on_end);

}  // namespace vesk_test::platform::win32
