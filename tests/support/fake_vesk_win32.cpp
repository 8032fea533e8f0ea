#include "support/fake_vesk_win32.hpp"

#include <windows.h>

#include <string_view>
#include <vector>

#include "platform/files/fs.hpp"
#include "platform/files/long_path_win32.hpp"
#include "platform/process/env_block_win32.hpp"
#include "platform/system/env.hpp"
#include "platform/system/wide_win32.hpp"

namespace fake_vesk {

namespace {

// Our environment without any FAKE_VESK_ setting except where processes
// record themselves, plus `extra`: a helper does only what it is told.
std::wstring helper_environment(const std::vector<std::wstring>& extra) {
    std::vector<std::wstring> entries;
    for (std::wstring& entry : vesk_test::platform::win32::environment_entries()) {
        const std::wstring_view name = std::wstring_view(entry).substr(0, entry.find(L'=', 1));
        const bool ours = name.substr(0, 10) == L"FAKE_VESK_";
        if (!ours || name == L"FAKE_VESK_PID_DIR" || name == L"FAKE_VESK_DONE_DIR") {
            entries.push_back(std::move(entry));
        }
    }
    entries.insert(entries.end(), extra.begin(), extra.end());
    return vesk_test::platform::win32::environment_block(std::move(entries));
}

std::wstring own_path() {
    std::wstring path(32768, L'\0');
    path.resize(::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    return path;
}

// Starts a copy of this program with the given standard handles, which must
// be inheritable; every other inheritable handle of ours goes along too.
void start_copy(std::wstring environment, const wchar_t* directory, HANDLE in, HANDLE out,
                HANDLE err) {
    const std::wstring path = own_path();
    std::wstring line = L"\"" + path + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION info{};
    if (::CreateProcessW(path.c_str(), line.data(), nullptr, nullptr, TRUE,
                         CREATE_UNICODE_ENVIRONMENT, environment.data(), directory, &startup,
                         &info)) {
        ::CloseHandle(info.hThread);
        ::CloseHandle(info.hProcess);
    }
}

std::wstring sleep_setting(const std::string& sleep_ms) {
    return L"FAKE_VESK_SLEEP_MS=" + vesk_test::platform::win32::widen(sleep_ms);
}

}  // namespace

void start_pipe_helper(const std::string& sleep_ms) {
    start_copy(helper_environment({sleep_setting(sleep_ms)}), nullptr,
               ::GetStdHandle(STD_INPUT_HANDLE), ::GetStdHandle(STD_OUTPUT_HANDLE),
               ::GetStdHandle(STD_ERROR_HANDLE));
}

void start_home_helper(const std::string& home, const std::string& sleep_ms) {
    // Our standard streams were inherited, so they are inheritable: keep them
    // from the helper, which must not hold the pipes to whoever started us.
    for (const DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
        ::SetHandleInformation(::GetStdHandle(which), HANDLE_FLAG_INHERIT, 0);
    }
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    const HANDLE nothing =
        ::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      &inheritable, OPEN_EXISTING, 0, nullptr);
    const std::string lock = vesk_test::platform::join_path(home, "helper.lock");
    const std::wstring directory = vesk_test::platform::win32::widen(home);
    start_copy(
        helper_environment({sleep_setting(sleep_ms),
                            L"FAKE_VESK_HOLD_FILE=" + vesk_test::platform::win32::widen(lock)}),
        directory.c_str(), nothing, nothing, nothing);
    ::CloseHandle(nothing);
}

void hold_file(const std::string& path) {
    // Never closed: the process's end closes it.
    (void)::CreateFileW(vesk_test::platform::win32::long_path(path).c_str(),
                        GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                        OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace fake_vesk
