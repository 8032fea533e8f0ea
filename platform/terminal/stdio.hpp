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

// From now on, write_stdout and write_stderr first flush C stdio's standard
// output and error, so that what printf and the like left in their buffers
// comes before the bytes written straight (a case process whose C streams
// are buffered).
void flush_c_stdio_before_writes();

// The same, ignoring every error: allocation-free and async-signal-safe, for
// the last words of a process that is about to end.
void write_stdout_quietly(std::string_view bytes);
void write_stderr_quietly(std::string_view bytes);

}  // namespace vesk_test::platform
