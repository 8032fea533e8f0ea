// Expanding parameterised capability strings of terminal descriptions.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace vesk_test::platform {

// One parameter of a capability: a number or a string.
using capability_param = std::variant<std::int32_t, std::string>;

// The static variables %PA..%PZ / %gA..%gZ. They keep their values from one
// expansion to the next, so a terminal's user holds one set for its life.
struct capability_statics {
    std::array<std::int32_t, 26> values{};
};

// Runs the %-language of capability strings over `cap` with up to nine
// parameters (missing ones read as 0): pushes (%p1-%p9, %{n}, %'c', %g),
// stores (%P), arithmetic, bitwise, comparison and logical operators,
// %i, %l, conditionals (%? %t %e %;), and output (%% %c and %d %o %x %X %s
// with printf-style flags, width and precision). Numbers are 32 bits and wrap;
// dividing by zero gives 0; popping an empty stack gives 0 or "". Delay marks
// ($<..>) are left in place. nullopt when a width or precision exceeds 10000
// or the expansion grows past 64 KiB: no terminal needs either, and both
// would only blow up the output.
std::optional<std::string> expand_capability(std::string_view cap,
                                             std::span<const capability_param> params,
                                             capability_statics& statics);

// The same with a fresh set of static variables.
std::optional<std::string> expand_capability(std::string_view cap,
                                             std::span<const capability_param> params);

// The capability without its delay marks ("$<5>", "$<2.5*/>"): we write to
// terminal emulators, which need no padding. A "$<" that does not start a
// well-formed mark stays as it is.
std::string strip_delays(std::string_view cap);

}  // namespace vesk_test::platform
