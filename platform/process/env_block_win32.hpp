// The process environment as Windows stores it: a block of "NAME=value\0"
// entries ending in an empty entry.
#pragma once

#include <string>
#include <vector>

namespace vesk_test::platform::win32 {

// Every entry of the calling process's environment, in block order. Names of
// the per-drive entries ("=C:=C:\work") begin with '='.
std::vector<std::wstring> environment_entries();

// A block for CreateProcessW (CREATE_UNICODE_ENVIRONMENT): the entries sorted
// by name without regard to case, as Windows expects, each ended by a NUL,
// and one more NUL after the last.
std::wstring environment_block(std::vector<std::wstring> entries);

// Whether two names denote the same variable: ordinal comparison without
// regard to case, as Windows itself compares them.
bool same_name(std::wstring_view a, std::wstring_view b);

}  // namespace vesk_test::platform::win32
