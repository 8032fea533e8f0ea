#include "runner/execution/backtrace_text.hpp"

#include <chrono>
#include <cstdio>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/files/fs.hpp"
#include "platform/process/process.hpp"
#include "platform/system/env.hpp"
#include "platform/system/symbols.hpp"

namespace vesk_test::runner {

namespace {

// What one frame shows.
struct named_frame {
    std::uintptr_t address = 0;
    // In the executable's symbol table's terms; 0 outside the executable.
    std::uint64_t image_address = 0;
    std::string function;
    std::uint64_t offset = 0;
    std::string location;
};

// The toolchain's addr2line, tried by these names on PATH; a cross
// toolchain's name comes second (on Windows, where the host's tools may
// be found by it).
constexpr std::string_view addr2line_names[] = {"addr2line", "x86_64-w64-mingw32-addr2line"};
constexpr std::chrono::milliseconds addr2line_limit{3000};

bool in_library(const named_frame& frame) {
    return frame.function.find("vesk_test::") != std::string::npos;
}

std::string hex(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

std::optional<platform::symbol_table> symbols_of(const platform::executable_image& image) {
    const auto bytes = platform::read_file(image.path);
    if (!bytes) {
        return std::nullopt;
    }
    if (auto elf = platform::read_elf_symbols(bytes.value())) {
        return elf;
    }
    return platform::read_pe_symbols(bytes.value());
}

// The running executable and its symbols, read once per backtrace.
struct executable_symbols {
    std::optional<platform::executable_image> image;
    std::optional<platform::symbol_table> symbols;
};

std::vector<named_frame> name_frames(const platform::raw_frames& frames,
                                     const executable_symbols& exe) {
    const auto& image = exe.image;
    const auto& symbols = exe.symbols;
    std::vector<named_frame> named;
    for (std::size_t i = 0; i < frames.count; ++i) {
        named_frame frame;
        frame.address = frames.pcs[i];
        // A return address points past its call: the call's own line is one
        // byte earlier.
        const std::uintptr_t lookup = frame.address - (i == 0 && frames.first_is_fault ? 0 : 1);
        if (image && lookup >= image->begin && lookup < image->end) {
            frame.image_address = lookup - image->load_offset;
            if (const platform::symbol* s =
                    symbols ? symbols->function_at(frame.image_address) : nullptr) {
                frame.function = platform::demangle(s->name);
                frame.offset = frame.image_address - s->address;
            }
        }
        named.push_back(std::move(frame));
    }
    return named;
}

// The author's frames: from the first one outside the library up to the
// next one inside it.
std::vector<named_frame> authors_frames(std::vector<named_frame> frames) {
    std::size_t first = 0;
    while (first < frames.size() && in_library(frames[first])) {
        ++first;
    }
    if (first == frames.size()) {
        return frames;
    }
    std::size_t last = first;
    while (last < frames.size() && !in_library(frames[last])) {
        ++last;
    }
    return std::vector<named_frame>(frames.begin() + static_cast<std::ptrdiff_t>(first),
                                    frames.begin() + static_cast<std::ptrdiff_t>(last));
}

// "file:line" without a discriminator note; "" when unknown.
std::string location_of(std::string_view line) {
    line = line.substr(0, line.find(" (discriminator"));
    if (line.size() < 3 || line.substr(0, 2) == "??" || line.substr(line.size() - 2) == ":0" ||
        line.substr(line.size() - 2) == ":?") {
        return {};
    }
    return std::string(line);
}

// Asks addr2line for the file and line of every frame in the executable.
// With inlining, one address has a chain of positions (-i), innermost
// first: the last is the position in the function that the symbol names.
// Each chain starts with its address (-a).
void add_locations(std::vector<named_frame>& frames, const executable_symbols& exe) {
    const auto& image = exe.image;
    const auto& symbols = exe.symbols;
    if (!image || !symbols) {
        return;
    }
    std::vector<named_frame*> asked;
    platform::command cmd;
    cmd.args = {"-a", "-i", "-e", image->path};
    for (named_frame& frame : frames) {
        if (frame.image_address != 0) {
            cmd.args.push_back(hex(symbols->preferred_base + frame.image_address));
            asked.push_back(&frame);
        }
    }
    if (asked.empty()) {
        return;
    }
    cmd.time_limit = addr2line_limit;
    for (const std::string_view name : addr2line_names) {
        cmd.program = std::string(name);
        const auto run = platform::run_to_completion(cmd);
        if (!run || run.value().exit_code != 0) {
            continue;
        }
        std::string_view out = run.value().out;
        std::size_t next = 0;
        while (!out.empty()) {
            const std::size_t end = out.find('\n');
            std::string_view line = out.substr(0, end);
            out = end == std::string_view::npos ? std::string_view() : out.substr(end + 1);
            if (!line.empty() && line.back() == '\r') {
                line.remove_suffix(1);
            }
            if (line.substr(0, 2) == "0x") {
                ++next;
            } else if (next != 0 && next <= asked.size()) {
                asked[next - 1]->location = location_of(line);
            }
        }
        return;
    }
}

std::string frame_text(const named_frame& frame) {
    if (frame.function.empty()) {
        const std::string module = platform::module_of(frame.address);
        return hex(frame.address) + (module.empty() ? "" : " " + module);
    }
    if (!frame.location.empty()) {
        return frame.function + " at " + frame.location;
    }
    return frame.function + "+" + hex(frame.offset);
}

}  // namespace

bool backtrace_wanted() {
    const auto setting = platform::env_var("VESK_TEST_BACKTRACE");
    return setting && *setting != "0";
}

std::string backtrace_lines(const platform::raw_frames& frames) {
    executable_symbols exe;
    exe.image = platform::running_executable();
    if (exe.image) {
        exe.symbols = symbols_of(*exe.image);
    }
    std::vector<named_frame> shown = authors_frames(name_frames(frames, exe));
    add_locations(shown, exe);
    std::string text;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        text += "  " + std::to_string(i) + ": " + frame_text(shown[i]) + "\n";
    }
    return text;
}

std::string crash_backtrace() {
    const platform::raw_frames& frames = platform::crash_frames();
    if (frames.count == 0) {
        return {};
    }
    return "stack backtrace:\n" + backtrace_lines(frames);
}

}  // namespace vesk_test::runner
