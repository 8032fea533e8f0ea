// Starting this executable again as a helper of the run (a worker or a case
// process), and telling in such a process what the runner handed it
// (Windows side only).
#pragma once

#include <windows.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system/handle_win32.hpp"

namespace vesk_test::platform::win32 {

// This executable's path.
std::wstring own_executable();

// An inheritable copy of `handle`, or of the null device when it is none.
unique_handle inheritable_copy(HANDLE handle);

// The id of the process that started this one; 0 when the system does not tell.
std::uintptr_t parent_process_id();

// The handles that the marker `name`="<starter's id>:<handle>,<handle>..."
// names, taken out of the environment (so that what this process starts is
// not marked too), when the runner started this process as a helper marked
// so: each a distinct pipe of this process. Nullopt when the marker is unset
// or empty. A marker the runner did not set (its handles are not this
// process's pipes, or not as many as one of `counts`) stops the process with
// an error that names it and says that it marks a process the runner starts
// to run `purpose`.
std::optional<std::vector<HANDLE>> helper_marker(const char* name,
                                                 std::initializer_list<std::size_t> counts,
                                                 std::string_view purpose);

// Exit codes of this form are exception codes (NTSTATUS values of warning or
// error severity, whose reserved bit 28 is always clear), not statuses a
// program gives exit: exit(-1) ends with 0xFFFFFFFF, which has that bit set,
// as every small negative status does.
inline bool is_exception_code(DWORD code) {
    return (code & 0x80000000u) != 0 && (code & 0x10000000u) == 0;
}

// How long a wait on such a helper may last: until `deadline` (never
// negative), or without end when there is none.
DWORD wait_ms(std::optional<std::chrono::steady_clock::time_point> deadline);

// Writes all of `bytes` to `pipe`; false when it could not.
bool write_whole(HANDLE pipe, std::string_view bytes);

// What `pipe` gives until its end.
std::string read_to_end(HANDLE pipe);

// The two ends of an anonymous pipe.
struct pipe_pair {
    unique_handle read;
    unique_handle write;
};
std::optional<pipe_pair> anonymous_pipe();

// Starts this executable again with the same command line, the standard
// handles given, the environment changed by `marker_name`=`marker`, and
// exactly the handles `inherited` (made inheritable here) inherited;
// suspended, it joins the run's job and a job of its own, then runs. On
// success, the process and its own job.
struct started_helper {
    unique_handle process;
    unique_handle tree;
};
std::optional<started_helper> start_helper(const char* marker_name, const std::string& marker,
                                           HANDLE input, HANDLE output, HANDLE error,
                                           std::vector<HANDLE> inherited);

}  // namespace vesk_test::platform::win32
