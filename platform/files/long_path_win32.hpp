// Paths for Win32 file-system calls without the 260-character limit.
#pragma once

#include <string>
#include <string_view>

namespace vesk_test::platform::win32 {

// The UTF-16 path a Win32 file-system call takes for `utf8`, whatever its
// length: made absolute (against the current directory), with "." and ".."
// resolved and '/' turned into '\', in the "\\?\" form ("\\?\UNC\" for a
// network path) that the calls take as it is. Device paths ("\\.\...") and
// paths already in that form are left as they are.
std::wstring long_path(std::string_view utf8);

}  // namespace vesk_test::platform::win32
