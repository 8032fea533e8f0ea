// A child that reports which handles it inherited beyond its three standard
// ones. It writes one line per such handle ("0x<value> <file type>") to the
// file named by HANDLE_PROBE_RECORD, nothing when it holds none, and exits 0.
//
// A handle a process inherits keeps its inheritable flag, while the handles
// a process opens for itself do not have it unless asked for; so every
// inheritable handle here other than the standard ones came from the parent.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/files/fs.hpp"
#include "platform/system/env.hpp"

namespace {

bool is_standard(HANDLE handle) {
    for (const DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
        if (::GetStdHandle(which) == handle) {
            return true;
        }
    }
    return false;
}

std::string foreign_inheritable_handles() {
    std::string lines;
    // Handle values are small multiples of four; this range covers any
    // process that has not opened thousands of handles.
    for (std::uintptr_t value = 4; value < (1u << 16); value += 4) {
        const auto handle = reinterpret_cast<HANDLE>(value);
        DWORD flags = 0;
        if (!::GetHandleInformation(handle, &flags) || (flags & HANDLE_FLAG_INHERIT) == 0 ||
            is_standard(handle)) {
            continue;
        }
        char line[64];
        std::snprintf(line, sizeof line, "0x%llx %lu\n", static_cast<unsigned long long>(value),
                      ::GetFileType(handle));
        lines += line;
    }
    return lines;
}

}  // namespace

int main() {
    const auto record = vesk_test::platform::env_var("HANDLE_PROBE_RECORD");
    if (!record) {
        std::fputs("handle_probe: HANDLE_PROBE_RECORD is not set\n", stderr);
        return 2;
    }
    if (!vesk_test::platform::write_file(*record, foreign_inheritable_handles())) {
        return 1;
    }
    return 0;
}
