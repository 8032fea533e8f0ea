#include <windows.h>

#include <algorithm>

#include "platform/terminal/stdio.hpp"

namespace vesk_test::platform {

namespace {

// The length of the longest prefix of `bytes`, at most `limit` long, that
// does not end inside a UTF-8 sequence.
std::size_t whole_sequences(std::string_view bytes, std::size_t limit) {
    if (bytes.size() <= limit) {
        return bytes.size();
    }
    std::size_t end = limit;
    // Back off over continuation bytes (at most three) to a sequence start.
    for (int i = 0; i < 3 && end > 0 && (static_cast<unsigned char>(bytes[end]) & 0xC0) == 0x80;
         ++i) {
        --end;
    }
    return end == 0 ? limit : end;
}

// A console gets UTF-16 converted piece by piece in a buffer on the stack;
// anything else gets the bytes.
void write_quietly(DWORD which, std::string_view bytes) {
    const HANDLE handle = ::GetStdHandle(which);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
        return;
    }
    DWORD mode = 0;
    const bool console = ::GetConsoleMode(handle, &mode) != 0;
    while (!bytes.empty()) {
        DWORD written = 0;
        if (console) {
            wchar_t wide[2048];
            const std::size_t take = whole_sequences(bytes, 1024);
            const int units =
                ::MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(take), wide, 2048);
            if (units <= 0 ||
                !::WriteConsoleW(handle, wide, static_cast<DWORD>(units), &written, nullptr)) {
                return;
            }
            bytes.remove_prefix(take);
            continue;
        }
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 30));
        if (!::WriteFile(handle, bytes.data(), chunk, &written, nullptr) || written == 0) {
            return;
        }
        bytes.remove_prefix(written);
    }
}

}  // namespace

void write_stdout_quietly(std::string_view bytes) {
    write_quietly(STD_OUTPUT_HANDLE, bytes);
}
void write_stderr_quietly(std::string_view bytes) {
    write_quietly(STD_ERROR_HANDLE, bytes);
}

}  // namespace vesk_test::platform
