// Starting a program with no standard output, or one whose reader goes away.
#include <windows.h>

#include <stdexcept>

#include "e2e/harness.hpp"
#include "platform/process/env_block_win32.hpp"
#include "platform/process/process.hpp"
#include "platform/process/windows_command_line.hpp"
#include "platform/system/handle_win32.hpp"
#include "platform/system/wide_win32.hpp"

namespace e2e {

namespace {

using vesk_test::platform::win32::unique_handle;

struct pipe_pair {
    unique_handle read;
    unique_handle write;
};

// A pipe whose write end the child inherits.
pipe_pair make_child_write_pipe() {
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    // Handles made with null attributes are not inheritable, and only the write end is then marked
    // so. An inherited read end would keep a reader alive inside the child.
    if (!::CreatePipe(&read, &write, nullptr, 0) ||
        !::SetHandleInformation(write, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) {
        throw std::runtime_error("CreatePipe failed");
    }
    return pipe_pair{unique_handle(read), unique_handle(write)};
}

// Once the last write end is closed, ReadFile fails, and that ends the loop; a read of zero bytes
// ends it too.
std::string read_to_end(HANDLE pipe) {
    std::string bytes;
    char buffer[4096];
    DWORD n = 0;
    while (::ReadFile(pipe, buffer, sizeof buffer, &n, nullptr) && n > 0) {
        bytes.append(buffer, n);
    }
    return bytes;
}

std::wstring environment_block(const env_list& env) {
    std::vector<std::wstring> entries;
    for (const std::string& entry : vesk_test::platform::child_environment(env)) {
        entries.push_back(vesk_test::platform::win32::from_wtf8(entry));
    }
    return vesk_test::platform::win32::environment_block(std::move(entries));
}

}  // namespace

outcome run_with_broken_stdout(std::string_view program, const std::vector<std::string>& args,
                               const env_list& env, stdout_fault fault) {
    const std::string path = bin_path(program);
    auto line = vesk_test::platform::windows_command_line(path, args);
    if (!line) {
        throw std::runtime_error("cannot quote the command line of " + path);
    }
    // CreateProcessW may write into the command line, so it needs this modifiable buffer.
    std::wstring wide_line = vesk_test::platform::win32::widen(line.value());
    std::wstring block = environment_block(env);
    // The test runs its cases one at a time, so no other child can pick up
    // these inheritable ends.
    pipe_pair err = make_child_write_pipe();
    // With the closed fault the pair stays empty, so the child is given no standard output.
    pipe_pair out = fault == stdout_fault::reader_gone ? make_child_write_pipe() : pipe_pair{};
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // The three handles below count only when this flag is set.
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = out.write.get();
    startup.hStdError = err.write.get();
    PROCESS_INFORMATION info{};
    // The null program name makes Windows take the program from the start of the command line,
    // hence the quoting above. TRUE lets the child inherit the marked ends, and the Unicode flag
    // is needed because the block is made of wide characters.
    if (!::CreateProcessW(nullptr, wide_line.data(), nullptr, nullptr, TRUE,
                          CREATE_UNICODE_ENVIRONMENT, block.data(), nullptr, &startup, &info)) {
        throw std::runtime_error("cannot start " + path);
    }
    ::CloseHandle(info.hThread);
    const unique_handle process(info.hProcess);
    // The child has its own copies by now. Keeping these would stop the reads below from ever
    // seeing the end of the pipe.
    err.write.reset();
    out.write.reset();
    if (fault == stdout_fault::reader_gone) {
        // The one-byte read returns when the child first writes or when its end closes, so the
        // reader goes away only after output has begun or can no longer come.
        char first = 0;
        DWORD n = 0;
        (void)::ReadFile(out.read.get(), &first, 1, &n, nullptr);
        out.read.reset();
    }
    outcome result;
    // Drained before the wait, since a child stuck on a full pipe would never exit.
    result.err = read_to_end(err.read.get());
    ::WaitForSingleObject(process.get(), INFINITE);
    DWORD code = 0;
    ::GetExitCodeProcess(process.get(), &code);
    result.code = code;
    return result;
}

}  // namespace e2e
