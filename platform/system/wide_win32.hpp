// UTF-8 <-> UTF-16 for Win32 calls: every path, name and value goes through
// these, never through the ANSI code page.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vesk_test::platform::win32 {

// UTF-16 for a Win32 call; invalid UTF-8 sequences become U+FFFD.
std::wstring widen(std::string_view utf8);

// UTF-8 from a Win32 result; nullopt when it holds an unpaired surrogate.
std::optional<std::string> narrow(std::wstring_view wide);

// UTF-8 from a Win32 result, each unpaired surrogate replaced by U+FFFD.
std::string narrow_lossy(std::wstring_view wide);

// Lossless round trip for texts that need not be valid Unicode (environment
// entries): unpaired surrogates are kept as their three-byte encodings.
std::string to_wtf8(std::wstring_view wide);
std::wstring from_wtf8(std::string_view bytes);

}  // namespace vesk_test::platform::win32
