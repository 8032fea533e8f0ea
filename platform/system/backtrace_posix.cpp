#include <execinfo.h>
#include <link.h>
#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include "platform/system/backtrace.hpp"

namespace vesk_test::platform {

namespace {

// The crash reporter's record: written once by the first crashing thread.
raw_frames crash_record;
std::atomic<bool> crash_wanted{false};
std::atomic<bool> crash_recorded{false};

std::uintptr_t fault_address(void* context) {
    if (context == nullptr) {
        return 0;
    }
    const auto* machine = &static_cast<const ucontext_t*>(context)->uc_mcontext;
    return static_cast<std::uintptr_t>(machine->gregs[REG_RIP]);
}

int first_object(dl_phdr_info* info, std::size_t, void* data) {
    auto* image = static_cast<executable_image*>(data);
    image->load_offset = info->dlpi_addr;
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type == PT_LOAD && (segment.p_flags & PF_X) != 0) {
            const std::uintptr_t start = info->dlpi_addr + segment.p_vaddr;
            image->begin = image->begin == 0 ? start : std::min(image->begin, start);
            image->end = std::max(image->end, start + segment.p_memsz);
        }
    }
    // The first object is the executable itself.
    return 1;
}

}  // namespace

raw_frames capture_frames() {
    void* frames[max_frames + 1];
    const int count = ::backtrace(frames, static_cast<int>(max_frames + 1));
    raw_frames found;
    // Leaves out this function's own frame.
    for (int i = 1; i < count; ++i) {
        found.pcs[found.count++] = reinterpret_cast<std::uintptr_t>(frames[i]);
    }
    return found;
}

void prepare_crash_frames(bool wanted) {
    if (wanted) {
        // The first walk loads and sets up the unwinder; a crash must not.
        void* frames[2];
        (void)::backtrace(frames, 2);
    }
    crash_wanted.store(wanted);
}

void record_crash_frames(void* context) {
    if (!crash_wanted.load() || crash_recorded.exchange(true)) {
        return;
    }
    void* frames[max_frames];
    const int count = ::backtrace(frames, static_cast<int>(max_frames));
    const std::uintptr_t fault = fault_address(context);
    // The walk passes through the handler and the signal frame: the frames
    // from the faulting one on are the crashing code's.
    int from = 0;
    while (fault != 0 && from < count && reinterpret_cast<std::uintptr_t>(frames[from]) != fault) {
        ++from;
    }
    raw_frames& record = crash_record;
    if (fault != 0 && from == count) {
        // A faulting function the walk did not reach (no unwind data): it
        // comes first, then what the walk found past this handler.
        record.pcs[record.count++] = fault;
        from = 1;
    }
    record.first_is_fault = fault != 0;
    for (int i = from; i < count && record.count < max_frames; ++i) {
        record.pcs[record.count++] = reinterpret_cast<std::uintptr_t>(frames[i]);
    }
}

const raw_frames& crash_frames() {
    (void)crash_recorded.load();
    return crash_record;
}

std::optional<executable_image> running_executable() {
    executable_image image;
    // The file itself: another process (addr2line) reads it by this name.
    char path[4096];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof path) {
        return std::nullopt;
    }
    image.path.assign(path, static_cast<std::size_t>(length));
    dl_iterate_phdr(first_object, &image);
    return image;
}

std::string module_of(std::uintptr_t) {
    return {};
}

}  // namespace vesk_test::platform
