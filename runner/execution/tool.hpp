// The command for a project tool, as a case needs it.
#pragma once

#include <string_view>

#include "platform/process/process.hpp"

namespace vesk_test::runner {

// Looks the tool up (platform::find_tool). When nothing names the tool at all,
// the case fails right here with the two-line explanation; an unusable path
// comes back as a not-found error for the caller's result check. The command
// carries the case time limit of VESK_TEST_TIMEOUT, when that is set.
platform::result<platform::command> tool_command(std::string_view tool);

// The command of a lookup that found the tool (with the time limit, as
// above), or its not-found error; not for a lookup that found nothing.
platform::result<platform::command> command_of(platform::tool_lookup lookup);

}  // namespace vesk_test::runner
