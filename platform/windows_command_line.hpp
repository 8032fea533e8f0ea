// Building a Windows command line: a child on Windows gets one string and
// splits it into arguments itself, so each argument must be quoted such that
// the standard parsing rules give it back unchanged.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

namespace platform {

// One argument as it must stand on a command line: unchanged when it has no
// blank, tab, line feed, vertical tab or double quote and is not empty; else
// in double quotes, with each quote and the backslashes that precede a quote
// or the closing quote escaped by backslashes.
std::string quote_windows_argument(std::string_view arg);

// The whole command line: the program in double quotes (its first token is
// read up to the next quote, without escapes) and the quoted arguments, each
// after one blank. An error (InvalidInput) when the program holds a double
// quote or anything holds a NUL, which no command line can carry.
result<std::string> windows_command_line(std::string_view program,
                                         const std::vector<std::string>& args);

}  // namespace platform
