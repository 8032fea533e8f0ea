// Building a Windows command line: a child on Windows gets one string and
// splits it into arguments itself, so each argument must be quoted such that
// the standard parsing rules give it back unchanged.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/system/result.hpp"

namespace vesk_test::platform {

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

// Whether the program is a batch file, which Windows runs through the
// command interpreter, cmd.exe: the name of the file it opens (see
// detail::opened_file_name) ends in ".bat" or ".cmd" in any case.
bool is_batch_file(std::string_view program);

namespace detail {

// The name of the file that Windows opens for `path`, read as Windows reads
// a path: "." parts dropped, a ".." part dropping the part before it, and
// trailing dots and blanks dropped from each part, so that "x.cmd." and
// "x.cmd " both name x.cmd; a stream ("x.cmd::$DATA") names its file. The
// "\\?\" form, which Windows takes as it is, is read the same way: taking
// a program for a batch file only ever costs quoting, the reverse an
// injection. Empty when no name is left.
std::string_view opened_file_name(std::string_view path);

}  // namespace detail

// The command line for cmd.exe running the batch file `script` with `args`:
// `cmd.exe /d /e:on /v:off /c ""script" args"`. cmd.exe reads metacharacters
// (& | < > ^ ( ) and others) outside double quotes and expands %NAME%
// everywhere, so an argument with anything but letters, digits and a few
// plain characters goes in double quotes, and each % is followed by an empty
// expansion (%cd:~,%) that keeps cmd.exe from seeing a variable name; the
// batch file then hands each argument on unchanged (as "%1" or %*) to a
// program that splits its command line by the standard rules. An error
// (InvalidInput) for an argument that holds a double quote, a line break or
// a NUL, none of which can reach a batch file safely.
result<std::string> batch_command_line(std::string_view script,
                                       const std::vector<std::string>& args);

}  // namespace vesk_test::platform
