// Collecting the frames of a stack: the calling thread's, or in a crash the
// crashing thread's from the signal's or exception's context; and where the
// executable's own code lies, to name them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace vesk_test::platform {

inline constexpr std::size_t max_frames = 64;

// Code addresses, innermost first. Each is a return address, except the
// first of a crash, which is the faulting instruction itself.
struct raw_frames {
    std::uintptr_t pcs[max_frames] = {};
    std::size_t count = 0;
    bool first_is_fault = false;
};

// The calling thread's frames, starting at the caller of this function.
raw_frames capture_frames();

// Whether a crash records its frames (the process's backtrace setting, read
// once at the start, since a crash cannot read it); also readies the frame
// walk so that its first use does no lazy set-up in a signal handler.
void prepare_crash_frames(bool wanted);

// In a fatal-signal handler (`context` is its ucontext_t*, or null) or an
// unhandled-exception filter (its CONTEXT*): records the crashing thread's
// frames, faulting function first, for crash_frames. Async-signal-safe; does
// nothing unless prepare_crash_frames asked for it, or after a first record.
void record_crash_frames(void* context);

// The frames of the first crash recorded; count 0 when none was.
const raw_frames& crash_frames();

// The running executable: its file, and how its code addresses relate to
// the addresses its symbol table gives.
struct executable_image {
    std::string path;
    // Added to a symbol table address to give the address in memory.
    std::uintptr_t load_offset = 0;
    // The executable's code lies in [begin, end) in memory; other
    // addresses (system libraries) are not its own.
    std::uintptr_t begin = 0;
    std::uintptr_t end = 0;
};
std::optional<executable_image> running_executable();

// Where an address outside the executable lies: "name.dll+0x1a2b", or "".
std::string module_of(std::uintptr_t address);

}  // namespace vesk_test::platform
