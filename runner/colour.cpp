#include "runner/colour.hpp"

#include "platform/stdio.hpp"

namespace runner {

// Until a terminal description can be read, colour is written with the
// eight-colour escape sequences every ANSI terminal understands.
void choose_colour_facility() {}

platform::result<void> set_terminal_colour(unsigned colour) {
    const char sequence[] = {'\x1b', '[', '3', static_cast<char>('0' + colour), 'm'};
    return platform::write_stdout(std::string_view(sequence, sizeof sequence));
}

platform::result<void> reset_terminal_colour() { return platform::write_stdout("\x1b[0m"); }

}  // namespace runner
