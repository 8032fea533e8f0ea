// The intake cases of `vesk new-alarm`: case table, isolated-home fixture, scenarios.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "platform/process/process.hpp"
#include "runner/execution/case.hpp"

namespace intake {

// The three cases in ascending name order.
extern const std::array<const vesk_test::runner::case_descriptor*, 3> case_table;

// Prepares the isolated home for `vesk` (settings and state files, `zem`) and
// returns the command that runs `vesk` against it.
vesk_test::platform::command vesk_cmd(const std::string& home);

// The settings text naming `tool_path` (backslashes turned into slashes).
std::string settings_text(std::string_view tool_path);

// ExitStatus(ExitStatus(<code>)).
std::string status_rendering(std::uint32_t exit_code);

}  // namespace intake
