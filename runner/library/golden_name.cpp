#include "runner/library/golden_name.hpp"

#include <array>
#include <cctype>

namespace vesk_test::detail {

namespace {

// The device names Windows reserves in every directory, whatever follows
// them after a dot.
constexpr std::array<std::string_view, 8> devices = {"con",    "prn",     "aux",   "nul",
                                                     "conin$", "conout$", "clock$", "config$"};

bool same_letters(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != lower[i]) {
            return false;
        }
    }
    return true;
}

// COM1..COM9 and LPT1..LPT9, and the superscript digits ¹ ² ³ Windows also takes.
bool is_numbered_port(std::string_view base) {
    if (base.size() < 4 || !(same_letters(base.substr(0, 3), "com") ||
                             same_letters(base.substr(0, 3), "lpt"))) {
        return false;
    }
    const std::string_view number = base.substr(3);
    return (number.size() == 1 && number[0] >= '1' && number[0] <= '9') || number == "\xC2\xB9" ||
           number == "\xC2\xB2" || number == "\xC2\xB3";
}

// The part of a path component that Windows matches against device names:
// up to the first dot, without trailing spaces.
std::string_view device_part(std::string_view part) {
    std::string_view base = part.substr(0, part.find('.'));
    while (!base.empty() && base.back() == ' ') {
        base.remove_suffix(1);
    }
    return base;
}

}  // namespace

std::optional<std::string> golden_name_problem(std::string_view name) {
    if (name.empty()) {
        return "it is empty";
    }
    if (name.find('\0') != std::string_view::npos) {
        return "it holds a NUL byte";
    }
    if (name.front() == '/' || name.front() == '\\') {
        return "it starts at a root";
    }
    if (name.find(':') != std::string_view::npos) {
        return "it holds `:`, which names a drive or a stream";
    }
    std::size_t start = 0;
    while (start <= name.size()) {
        const std::size_t end = std::min(name.find_first_of("/\\", start), name.size());
        const std::string_view part = name.substr(start, end - start);
        if (part == "..") {
            return "it has a `..` part";
        }
        const std::string_view base = device_part(part);
        for (const std::string_view device : devices) {
            if (same_letters(base, device)) {
                return "`" + std::string(part) + "` is a device name on Windows";
            }
        }
        if (is_numbered_port(base)) {
            return "`" + std::string(part) + "` is a device name on Windows";
        }
        start = end + 1;
    }
    return std::nullopt;
}

}  // namespace vesk_test::detail
