#include <windows.h>

#include <atomic>
#include <cstdio>

#include "platform/system/backtrace.hpp"
#include "platform/system/wide_win32.hpp"

namespace vesk_test::platform {

namespace {

// The crash reporter's record: written once by the first crashing thread.
raw_frames crash_record;
std::atomic<bool> crash_wanted{false};
std::atomic<bool> crash_recorded{false};

// Walks the stack from the exception's context with the unwind data of
// each function (x64), faulting instruction first.
void walk_from(CONTEXT context, raw_frames& frames) {
    frames.first_is_fault = true;
    while (context.Rip != 0 && frames.count < max_frames) {
        frames.pcs[frames.count++] = static_cast<std::uintptr_t>(context.Rip);
        DWORD64 base = 0;
        RUNTIME_FUNCTION* entry = ::RtlLookupFunctionEntry(context.Rip, &base, nullptr);
        if (entry == nullptr) {
            // A leaf function: the return address is on top of the stack.
            context.Rip = *reinterpret_cast<DWORD64*>(context.Rsp);
            context.Rsp += 8;
            continue;
        }
        void* handler_data = nullptr;
        DWORD64 establisher = 0;
        ::RtlVirtualUnwind(UNW_FLAG_NHANDLER, base, context.Rip, entry, &context, &handler_data,
                           &establisher, nullptr);
    }
}

// The calling thread's frames, leaving out the `skipped` innermost ones
// (its own among them; out of line, so that it is one frame).
[[gnu::noinline]] raw_frames frames_past(ULONG skipped) {
    // Older systems take fewer than 63 frames in one call.
    constexpr ULONG most = max_frames < 62 ? max_frames : 62;
    void* frames[most];
    const USHORT count = ::CaptureStackBackTrace(skipped, most, frames, nullptr);
    raw_frames found;
    for (USHORT i = 0; i < count; ++i) {
        // Some systems end the walk with a null frame; it names no code.
        if (frames[i] != nullptr) {
            found.pcs[found.count++] = reinterpret_cast<std::uintptr_t>(frames[i]);
        }
    }
    return found;
}

}  // namespace

raw_frames capture_frames() {
    // Leaves out this function's own frame and that of frames_past.
    return frames_past(2);
}

void prepare_crash_frames(bool wanted) {
    crash_wanted.store(wanted);
}

void record_crash_frames(void* context) {
    if (!crash_wanted.load() || crash_recorded.exchange(true)) {
        return;
    }
    if (context != nullptr) {
        walk_from(*static_cast<const CONTEXT*>(context), crash_record);
        return;
    }
    // An abort: no context; the aborting thread's frames from the C
    // runtime's raise on (past this function, frames_past and the handler).
    crash_record = frames_past(3);
}

const raw_frames& crash_frames() {
    (void)crash_recorded.load();
    return crash_record;
}

std::optional<executable_image> running_executable() {
    const HMODULE self = ::GetModuleHandleW(nullptr);
    wchar_t path[MAX_PATH];
    const DWORD length = ::GetModuleFileNameW(self, path, MAX_PATH);
    if (self == nullptr || length == 0 || length >= MAX_PATH) {
        return std::nullopt;
    }
    const auto base = reinterpret_cast<std::uintptr_t>(self);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
    executable_image image;
    image.path = win32::narrow_lossy(std::wstring_view(path, length));
    // Symbol addresses of a PE file are relative to its image base.
    image.load_offset = base;
    image.begin = base;
    image.end = base + nt->OptionalHeader.SizeOfImage;
    return image;
}

std::string module_of(std::uintptr_t address) {
    HMODULE module = nullptr;
    constexpr DWORD flags =
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
    wchar_t path[MAX_PATH];
    if (!::GetModuleHandleExW(flags, reinterpret_cast<LPCWSTR>(address), &module)) {
        return {};
    }
    const DWORD length = ::GetModuleFileNameW(module, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        return {};
    }
    std::wstring_view name(path, length);
    name = name.substr(name.find_last_of(L"\\/") + 1);
    char offset[24];
    const auto relative = address - reinterpret_cast<std::uintptr_t>(module);
    std::snprintf(offset, sizeof offset, "+0x%llx", static_cast<unsigned long long>(relative));
    return win32::narrow_lossy(name) + offset;
}

}  // namespace vesk_test::platform
