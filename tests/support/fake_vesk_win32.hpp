// Behaviours of the fake vesk that exist on Windows only: helpers it leaves
// behind when it exits, as real tools sometimes do.
#pragma once

#include <string>

namespace fake_vesk {

// Starts a copy of this program that inherits our standard streams (so the
// pipes to whoever started us stay open while it lives) and only sleeps for
// `sleep_ms`; does not wait for it.
void start_pipe_helper(const std::string& sleep_ms);

// Starts a copy of this program that works in `home` for `sleep_ms`: its
// current directory is there and it holds "helper.lock" there open without
// delete sharing. It inherits none of our handles; we do not wait for it.
void start_home_helper(const std::string& home, const std::string& sleep_ms);

// Opens the file (creating it) without delete sharing and keeps it open until
// the process ends.
void hold_file(const std::string& path);

}  // namespace fake_vesk
