/*
 * Tells a terminal's pipe from other pipes by name alone, judging only the last component; a name
 * without a backslash is examined whole.
 */
#include "platform/terminal/msys_pty.hpp"

namespace vesk_test::platform {

bool is_msys_pty_pipe_name(std::string_view pipe_name) {
    const std::size_t backslash = pipe_name.find_last_of('\\');
    const std::string_view last =
        backslash == std::string_view::npos ? pipe_name : pipe_name.substr(backslash + 1);
    const bool emulator = last.starts_with("msys-") || last.starts_with("cygwin-");
    return emulator && last.find("-pty") != std::string_view::npos;
}

}  // namespace vesk_test::platform
