#include <windows.h>

#include "platform/system/text.hpp"
#include "platform/system/thread.hpp"

namespace vesk_test::platform {

void set_os_thread_name(std::string_view name) {
    // SetThreadDescription exists from Windows 10 1607 on; look it up so the
    // executable still starts on older systems and under Wine.
    using set_description = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    if (kernel == nullptr) {
        return;
    }
    const auto set = reinterpret_cast<set_description>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "SetThreadDescription")));
    if (set != nullptr) {
        const std::u16string wide = utf8_to_utf16(name);
        set(GetCurrentThread(), reinterpret_cast<PCWSTR>(wide.c_str()));
    }
}

}  // namespace vesk_test::platform
