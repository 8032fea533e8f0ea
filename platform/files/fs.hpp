// File-system steps the suite needs, as result values.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/system/result.hpp"

namespace vesk_test::platform {

// A filesystem path from UTF-8 text (never through a local code page).
std::filesystem::path to_path(std::string_view utf8);

// UTF-8 text of a filesystem path.
std::string from_path(const std::filesystem::path& path);

// Creates the directory and any missing parents.
result<void> create_dir_all(std::string_view path);

// Creates or truncates the file and writes the bytes, in binary mode.
result<void> write_file(std::string_view path, std::string_view bytes);

// Writes the bytes to a new file beside `path` (same directory, hidden
// temporary name ".tmp" + 6 random characters) and renames it over `path`: readers see the old
// content or the whole new one, never a part. The temporary is removed on failure; errors name
// `path`.
result<void> replace_file(std::string_view path, std::string_view bytes);

// Creates the file empty when it is missing, otherwise only sets its
// modification time to now.
result<void> touch_file(std::string_view path);

// Removes the file; a file that is already gone is no error.
result<void> remove_file(std::string_view path);

// Renames `from` to `to`, replacing `to` when it exists.
result<void> rename_replacing(std::string_view from, std::string_view to);

// Appends the bytes to the end of the file, creating it when missing, in one
// write: concurrent appenders never overwrite each other, and a failure never
// touches what the file held.
result<void> append_file(std::string_view path, std::string_view bytes);

// Reads the whole file in binary mode.
result<std::string> read_file(std::string_view path);

// Removes the directory tree; errors are ignored.
void remove_all_quietly(std::string_view path);

// Whether nothing at all is at the path, not even a link; false when that
// cannot be told.
bool nothing_at(std::string_view path);

// A platform error from a std::error_code.
error from_error_code(const std::error_code& code);

}  // namespace vesk_test::platform
