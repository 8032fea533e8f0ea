/*
 * Starts the running executable again as a helper process and, in the started copy, recovers the
 * pipe handles it was given. In the starter, `start_helper` makes the chosen handles inheritable,
 * puts the marker into the child's environment, creates the child suspended and hands it to
 * `join_job_and_resume`. In the helper, `helper_marker` takes the marker out of the environment
 * and accepts its handle values only if the parent's process id matches and each value is a
 * distinct pipe. The remaining functions move bytes through such pipes and turn deadlines into
 * Windows wait times.
 */
#include "platform/process/self_start_win32.hpp"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdlib>

#include "platform/process/child_job_win32.hpp"
#include "platform/process/env_block_win32.hpp"
#include "platform/process/process.hpp"
#include "platform/system/process_end.hpp"
#include "platform/system/wide_win32.hpp"
#include "platform/terminal/stdio.hpp"

namespace vesk_test::platform::win32 {

namespace {

// The whole text must be one decimal number: an empty text, trailing characters, overflow and 0
// all give nullopt, so "56" passes while "56x" does not.
std::optional<HANDLE> handle_value(std::string_view text) {
    std::uintptr_t value = 0;
    const auto [end, failed] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (failed != std::errc() || end != text.data() + text.size() || value == 0) {
        return std::nullopt;
    }
    return reinterpret_cast<HANDLE>(value);
}

// A handle of this process that is a pipe.
bool is_pipe(HANDLE handle) {
    DWORD flags = 0;
    // The first call rejects a number that is no open handle here, before its type is asked for.
    return ::GetHandleInformation(handle, &flags) && ::GetFileType(handle) == FILE_TYPE_PIPE;
}

}  // namespace

// On false, part of `bytes` may already be in the pipe.
bool write_whole(HANDLE pipe, std::string_view bytes) {
    while (!bytes.empty()) {
        DWORD written = 0;
        // WriteFile counts in a DWORD, which a size_t may exceed, so at most 1 MiB goes out per
        // call.
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 20));
        // A write that succeeds with 0 bytes would leave `bytes` unchanged and loop forever, so it
        // counts as failure.
        if (!::WriteFile(pipe, bytes.data(), chunk, &written, nullptr) || written == 0) {
            return false;
        }
        bytes.remove_prefix(written);
    }
    return true;
}

// Blocks until every copy of the write end is closed, one held by this process included. A read
// error also ends the loop, so the caller gets what came before it and cannot tell the two apart.
std::string read_to_end(HANDLE pipe) {
    std::string bytes;
    char chunk[4096];
    DWORD got = 0;
    while (::ReadFile(pipe, chunk, sizeof chunk, &got, nullptr) && got > 0) {
        bytes.append(chunk, got);
    }
    return bytes;
}

std::optional<pipe_pair> anonymous_pipe() {
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    if (!::CreatePipe(&read, &write, nullptr, 0)) {
        return std::nullopt;
    }
    return pipe_pair{unique_handle(read), unique_handle(write)};
}

std::wstring own_executable() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        // A path that does not fit is cut and fills the buffer, so a length equal to the size
        // means trying again with twice the room (260, then 520). A failed call gives 0 and so
        // returns an empty path.
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

unique_handle inheritable_copy(HANDLE handle) {
    HANDLE copy = nullptr;
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE &&
        ::DuplicateHandle(::GetCurrentProcess(), handle, ::GetCurrentProcess(), &copy, 0, TRUE,
                          DUPLICATE_SAME_ACCESS)) {
        return unique_handle(copy);
    }
    // Reached for a null or invalid handle, and also when duplicating fails. TRUE makes the NUL
    // handle inheritable, like the copy above.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return unique_handle(::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                                       0, nullptr));
}

std::uintptr_t parent_process_id() {
    // The system call fills this memory directly, so the order and sizes of the fields must stay
    // as they are.
    struct basic_information {
        LONG_PTR exit_status;
        void* environment_block;
        ULONG_PTR affinity_mask;
        LONG_PTR base_priority;
        ULONG_PTR process_id;
        ULONG_PTR parent_process_id;
    };
    using query_type = LONG(NTAPI*)(HANDLE, ULONG, void*, ULONG, ULONG*);
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    const auto query = ntdll == nullptr
                           ? nullptr
                           : reinterpret_cast<query_type>(reinterpret_cast<void*>(
                                 ::GetProcAddress(ntdll, "NtQueryInformationProcess")));
    basic_information information{};
    // A negative status is a failure. The 0 returned then matches no marker, because
    // `marker_pipes` refuses a starter id of 0.
    if (query == nullptr ||
        query(::GetCurrentProcess(), 0, &information, sizeof information, nullptr) < 0) {
        return 0;
    }
    return information.parent_process_id;
}

namespace {

// The environment variable `name`, taken out of this process's environment;
// nullopt when unset or empty.
std::optional<std::string> take_marker(const char* name) {
    const std::wstring wide_name = widen(name);
    const DWORD size = ::GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
    if (size == 0) {
        return std::nullopt;
    }
    // The size asked for above counts the terminating null, the length returned below does not:
    // "42:7" gives 5, then 4.
    std::wstring value(size, L'\0');
    const DWORD length = ::GetEnvironmentVariableW(wide_name.c_str(), value.data(), size);
    // If the value grew between the two calls, the length is the larger size needed; the minimum
    // keeps the resize within the buffer. Both the Windows environment and the C runtime's own
    // copy are cleared next.
    value.resize(std::min<DWORD>(length, size));
    ::SetEnvironmentVariableW(wide_name.c_str(), nullptr);
    (void)::_putenv((std::string(name) + "=").c_str());
    // Empty, it marks nothing, as an empty setting is unset.
    if (value.empty()) {
        return std::nullopt;
    }
    return to_wtf8(value);
}

// The handles a marker names, when the process that started this one set it
// and each is a distinct pipe of this process; empty otherwise.
std::vector<HANDLE> marker_pipes(std::string_view marker) {
    // For "1234:56,60" the starter is 1234 and the handles are 56 and 60. A marker that reached
    // this process through another one in between fails the parent check.
    const std::size_t colon = marker.find(':');
    std::uintptr_t starter = 0;
    const std::string_view starter_text = marker.substr(0, colon);
    const auto [end, failed] =
        std::from_chars(starter_text.data(), starter_text.data() + starter_text.size(), starter);
    if (colon == std::string_view::npos || failed != std::errc() ||
        end != starter_text.data() + starter_text.size() || starter == 0 ||
        starter != parent_process_id()) {
        return {};
    }
    marker.remove_prefix(colon + 1);
    std::vector<HANDLE> handles;
    for (;;) {
        const std::size_t comma = marker.find(',');
        const auto handle = handle_value(marker.substr(0, comma));
        if (!handle || !is_pipe(*handle) ||
            std::find(handles.begin(), handles.end(), *handle) != handles.end()) {
            // One bad entry discards the whole list. A list that is accepted has at least one
            // handle, so an empty result always means refusal.
            return {};
        }
        handles.push_back(*handle);
        if (comma == std::string_view::npos) {
            return handles;
        }
        marker.remove_prefix(comma + 1);
    }
}

}  // namespace

std::optional<std::vector<HANDLE>> helper_marker(const char* name,
                                                 std::initializer_list<std::size_t> counts,
                                                 std::string_view purpose) {
    // The marker is gone after this, so a second call with the same name gives nullopt.
    const std::optional<std::string> marker = take_marker(name);
    if (!marker) {
        return std::nullopt;
    }
    std::vector<HANDLE> pipes = marker_pipes(*marker);
    if (std::find(counts.begin(), counts.end(), pipes.size()) == counts.end()) {
        (void)write_stderr(std::string("error: ") + name +
                           " is set, but not by the runner: it marks a process that the runner "
                           "starts to run " +
                           std::string(purpose) + "; unset it\n");
        end_at_once(101);
    }
    return pipes;
}

std::optional<started_helper> start_helper(const char* marker_name, const std::string& marker,
                                           HANDLE input, HANDLE output, HANDLE error,
                                           std::vector<HANDLE> inherited) {
    // A standard handle may already be listed, or output and error may be the same one; each is
    // added only if absent.
    for (const HANDLE standard : {input, output, error}) {
        if (std::find(inherited.begin(), inherited.end(), standard) == inherited.end()) {
            inherited.push_back(standard);
        }
    }
    for (const HANDLE handle : inherited) {
        if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
            !::SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) {
            return std::nullopt;
        }
    }
    // The first call is expected to fail: it only reports the size needed.
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    // Units of max_align_t keep the list aligned, and the extra one covers the remainder of the
    // division.
    std::vector<std::max_align_t> storage(size / sizeof(std::max_align_t) + 1);
    const auto attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
    if (!::InitializeProcThreadAttributeList(attributes, 1, 0, &size)) {
        return std::nullopt;
    }
    // The list keeps a pointer to the elements of `inherited`, not a copy, so the vector must stay
    // unchanged until the child is created.
    const bool listed = ::UpdateProcThreadAttribute(
        attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
        inherited.size() * sizeof(HANDLE), nullptr, nullptr);
    std::vector<std::wstring> entries;
    for (const std::string& entry : child_environment({{marker_name, marker}})) {
        entries.push_back(from_wtf8(entry));
    }
    std::wstring environment = environment_block(std::move(entries));
    const std::wstring program = own_executable();
    // The same command line: the helper reads the same options and so
    // finds the same cases and settings.
    std::wstring line = ::GetCommandLineW();
    STARTUPINFOEXW startup{};
    // The size of the extended structure, which goes with EXTENDED_STARTUPINFO_PRESENT below.
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = input;
    startup.StartupInfo.hStdOutput = output;
    startup.StartupInfo.hStdError = error;
    startup.lpAttributeList = attributes;
    PROCESS_INFORMATION info{};
    // Suspended until it is in the run's job; in a process group of its own,
    // so that a Ctrl-C stops the run through the runner alone.
    const bool created =
        listed && create_process(program.c_str(), line.data(),
                                 CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED |
                                     EXTENDED_STARTUPINFO_PRESENT | CREATE_NEW_PROCESS_GROUP,
                                 environment.data(), nullptr, &startup.StartupInfo, &info);
    ::DeleteProcThreadAttributeList(attributes);
    if (!created) {
        return std::nullopt;
    }
    started_helper started;
    started.process.reset(info.hProcess);
    const unique_handle main_thread(info.hThread);
    // Without a job the helper is still returned, with `tree` left empty.
    result<unique_handle> tree = join_job_and_resume(started.process.get(), main_thread.get());
    if (tree) {
        started.tree = std::move(tree).value();
    }
    return started;
}

DWORD wait_ms(std::optional<std::chrono::steady_clock::time_point> deadline) {
    if (!deadline) {
        return INFINITE;
    }
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
    // Rounded up, so 0.3 ms left waits 1 ms instead of polling with 0. A past deadline gives 0,
    // and a far one stops at 0x7FFFFFFF, below INFINITE, so a wait can time out before such a
    // deadline.
    return static_cast<DWORD>(std::clamp<std::int64_t>(left.count(), 0, 0x7FFFFFFF));
}

}  // namespace vesk_test::platform::win32
