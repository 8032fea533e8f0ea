// How a process or thread ended, as reports name it: signals on POSIX,
// exception codes on Windows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vesk_test::platform {

// The symbolic name of a signal of this platform ("SIGSEGV"), or empty when
// the number is not one we know.
std::string_view signal_name(int signal);

// "signal 11 (SIGSEGV)", or "signal 63" for a number without a known name.
std::string signal_text(int signal);

// The symbolic name of a Windows exception code ("EXCEPTION_ACCESS_VIOLATION"),
// or empty when the code is not one we know. Pure: the same on every platform.
std::string_view exception_code_name(std::uint32_t code);

// "exception 0xC0000005 (EXCEPTION_ACCESS_VIOLATION)", or "exception 0xE0434352"
// for a code without a known name (upper-case hexadecimal, eight digits).
std::string exception_code_text(std::uint32_t code);

}  // namespace vesk_test::platform
