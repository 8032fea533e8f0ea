// The floor of a process per case on Windows, where a process cannot fork:
// what any runner pays that starts its own executable again for each trivial
// case. For each of N cases it starts itself, at most T at once, with a pipe
// as the child's standard output; the child writes a one-byte result there
// and exits; the parent reads the byte and waits for the child's end.
//   bench_self_start_per_case N T
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct child {
    HANDLE process = nullptr;
    HANDLE result = nullptr;
};

bool start_child(const std::wstring& command_line, child& started) {
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (!::CreatePipe(&read_end, &write_end, &inheritable, 0)) {
        return false;
    }
    ::SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = write_end;
    startup.hStdError = write_end;
    PROCESS_INFORMATION info{};
    std::wstring line = command_line;
    const BOOL made = ::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                       nullptr, &startup, &info);
    ::CloseHandle(write_end);
    if (!made) {
        ::CloseHandle(read_end);
        return false;
    }
    ::CloseHandle(info.hThread);
    started = child{info.hProcess, read_end};
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--child") == 0) {
        const char ok = 'o';
        DWORD written = 0;
        ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), &ok, 1, &written, nullptr);
        return 0;
    }
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_self_start_per_case N T\n");
        return 2;
    }
    const long cases = std::atol(argv[1]);
    const long at_once = std::atol(argv[2]);
    wchar_t self[MAX_PATH];
    if (::GetModuleFileNameW(nullptr, self, MAX_PATH) == 0) {
        return 1;
    }
    const std::wstring command_line = L"\"" + std::wstring(self) + L"\" --child";
    std::vector<child> running;
    long started = 0;
    long passed = 0;
    while (started < cases || !running.empty()) {
        while (started < cases && static_cast<long>(running.size()) < at_once) {
            child made;
            if (!start_child(command_line, made)) {
                return 1;
            }
            running.push_back(made);
            ++started;
        }
        std::vector<HANDLE> processes;
        for (const child& c : running) {
            processes.push_back(c.process);
        }
        const DWORD woke = ::WaitForMultipleObjects(static_cast<DWORD>(processes.size()),
                                                    processes.data(), FALSE, INFINITE);
        if (woke >= WAIT_OBJECT_0 + processes.size()) {
            return 1;
        }
        const child ended = running[woke - WAIT_OBJECT_0];
        running.erase(running.begin() + (woke - WAIT_OBJECT_0));
        char answer = 0;
        DWORD got = 0;
        if (::ReadFile(ended.result, &answer, 1, &got, nullptr) && got == 1 && answer == 'o') {
            ++passed;
        }
        ::CloseHandle(ended.result);
        ::CloseHandle(ended.process);
    }
    std::printf("%ld passed\n", passed);
    return passed == cases ? 0 : 1;
}
