// The run's side of the test-engine protocol: reading its settings, the files
// it creates at the start, and the JUnit file it leaves at the end.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "runner/options/engine_settings.hpp"

namespace vesk_test::runner {

// The engine settings of the environment; a malformed one stops the process
// through runner::fatal.
engine_settings engine_settings_or_stop();

// Touches the shard status file and arms the premature-exit file. Returns the
// error line to print (the process then ends with 101) when one cannot be made.
std::optional<std::string> begin_engine_run(const engine_settings& settings);

// Replaces the JUnit file with `document` at once; returns the error line to
// print when it cannot be written.
std::optional<std::string> write_junit_file(const std::string& path, std::string_view document);

}  // namespace vesk_test::runner
