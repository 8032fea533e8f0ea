// Unbuffered writes to the process's real standard output and error.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/system/result.hpp"

namespace vesk_test::platform {

// Writes all bytes straight to the standard output / error descriptor (handle).
result<void> write_stdout(std::string_view bytes);
result<void> write_stderr(std::string_view bytes);

// The same, ignoring every error: allocation-free and async-signal-safe, for
// the last words of a process that is about to end.
void write_stdout_quietly(std::string_view bytes);
void write_stderr_quietly(std::string_view bytes);

}  // namespace vesk_test::platform
