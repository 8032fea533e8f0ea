// Starting this executable again as a helper of the run (a worker or a case
// process), and telling in such a process what the runner handed it
// (Windows side only).
#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>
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

// The environment variable `name`, taken out of this process's environment
// (so that what it starts is not marked too); nullopt when unset or empty.
std::optional<std::string> take_marker(const char* name);

// The handles a marker "<starter's id>:<handle>,<handle>..." names, when the
// process that started this one set it and each is a distinct pipe of this
// process; empty otherwise.
std::vector<HANDLE> marker_pipes(std::string_view marker);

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
