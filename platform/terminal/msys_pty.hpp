// Recognising the pipes that MSYS and Cygwin terminals hand to programs.
#pragma once

#include <string_view>

namespace vesk_test::platform {

// Whether a pipe's name is that of an MSYS/Cygwin pty: the part after its last
// backslash starts with "msys-" or "cygwin-" and contains "-pty", as in
// "\msys-1888ae32e00d56aa-pty0-to-master". Programs in such terminals see a
// pipe, not a console, yet a person reads what they write.
bool is_msys_pty_pipe_name(std::string_view pipe_name);

}  // namespace vesk_test::platform
