// Environment lookups and facts about the running process.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk_test::platform {

// The variable's value; nullopt when it is unset or its value is not valid text.
std::optional<std::string> env_var(std::string_view name);

// Names of all variables in the environment that are valid text.
std::vector<std::string> env_names();

// Whether two environment variable names denote the same variable on this OS
// (exact case on POSIX, case-insensitive on Windows).
bool same_env_name(std::string_view a, std::string_view b);

// The process's arguments as UTF-8, program path first; nullopt when one of
// them is not valid text.
std::optional<std::vector<std::string>> process_arguments(int argc, char** argv);

// Absolute path of the running executable, empty when it cannot be found.
std::string current_exe_path();

// Directory part of a path (everything before the last separator).
std::string parent_path(std::string_view path);

// Last component of a path.
std::string file_name(std::string_view path);

// `base` joined with `name` by the platform separator.
std::string join_path(std::string_view base, std::string_view name);

// "" on POSIX, ".exe" on Windows.
std::string_view exe_suffix();

// Number of logical processors, 0 when unknown.
unsigned logical_processors();

// Whether standard output is a terminal (a console, or an MSYS/Cygwin pty pipe on Windows).
bool stdout_is_terminal();

// Prepares the standard streams: binary mode on Windows; on POSIX SIGPIPE taken
// by a handler that does nothing (a write gives EPIPE; exec resets it),
// SIGCHLD at its default (children are ours to wait for) and a closed standard
// descriptor held, so that no file we open takes its place.
void init_process_streams();

}  // namespace vesk_test::platform
