// Colouring text on standard output: terminal descriptions, a built-in
// eight-colour fallback for mintty, or the Windows console's text attributes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "platform/system/result.hpp"
#include "platform/terminal/terminfo.hpp"

namespace vesk_test::platform {

// Colours text on standard output; chosen once from the environment.
class colour_facility {
  public:
    virtual ~colour_facility() = default;
    virtual result<void> set_colour(unsigned colour) = 0;  // terminal colour number 0..15
    virtual result<void> reset() = 0;
};

// Chooses the facility from TERM, TERMINFO, TERMINFO_DIRS, MSYSCON and HOME:
// the terminal's description when one is found, else the mintty fallback
// when TERM is set, else the console (which does nothing on POSIX).
std::unique_ptr<colour_facility> choose_colour_facility();

// Where escape sequences go; standard output in the real program.
using byte_sink = std::function<result<void>(std::string_view)>;

// The same choice with the environment and the output passed in, for tests.
std::unique_ptr<colour_facility> choose_colour_facility(const env_lookup& env, byte_sink sink);

// The facility that changes the console's text attributes directly (Windows),
// or one that does nothing (POSIX, where there is no such console).
std::unique_ptr<colour_facility> make_console_colour_facility();

// Console attributes assumed when the real ones cannot be read: white on black.
inline constexpr std::uint16_t default_console_attributes = 0x0007;

// The console attributes for text in terminal colour `colour` (0..15): the
// four text-colour bits of `original` replaced, everything else (the colour
// behind the text) kept. Terminal numbers order red, green, blue as bits
// 1, 2, 4, the console as 4, 2, 1; 8..15 add the intensity bit. A number
// above 15 names no console colour and leaves `original` as it is.
std::uint16_t console_text_attributes(std::uint16_t original, unsigned colour);

}  // namespace vesk_test::platform
