// The lines of a backtrace as failure and crash reports show them.
#pragma once

#include <string>

#include "platform/system/backtrace.hpp"

namespace vesk_test::runner {

// One line per frame, "  <n>: <function> at <file>:<line>\n": the function's
// demangled name from the executable's own symbol table, and its file and
// line from the toolchain's addr2line when that is on PATH and the build has
// line information; otherwise "<function>+0x<offset>", or the bare address
// (and its module) for code outside the executable. The library's own frames
// are left out: the lines start at the first frame of the author's code and
// end before the next frame of the library (all frames when none is the
// author's). Allocates and starts a process: never on a crashing thread.
std::string backtrace_lines(const platform::raw_frames& frames);

// "stack backtrace:" and the lines of the frames a crash recorded (through
// platform::record_crash_frames), for the report of a crash; empty when no
// frames were recorded. For the process that reports a case process's
// crash, and for the default mode's crash report.
std::string crash_backtrace();

// Whether VESK_TEST_BACKTRACE asks for backtraces: set, and not to "0".
bool backtrace_wanted();

}  // namespace vesk_test::runner
