/*
 * Finds a terminal's description on disk by name and hands the file's bytes to parse_terminfo. The
 * environment decides an ordered list of directories, and each is tried with two spellings of the
 * subdirectory. The first file that yields a description wins; a candidate that yields none only
 * sends the search on to the next.
 */
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/files/fs.hpp"
#include "platform/system/env.hpp"
#include "platform/terminal/terminfo.hpp"

namespace vesk_test::platform {

namespace {

constexpr std::string_view system_dir = "/usr/share/terminfo";

// Far above any real description; keeps a stray huge file from being read whole.
constexpr std::uintmax_t max_file_size = 1 << 20;

// A name that could leave the directory it is looked up in is never looked up.
bool usable_name(std::string_view name) {
    return !name.empty() && name.find_first_of("/\\") == std::string_view::npos && name != "." &&
           name != "..";
}

std::optional<terminfo_description> read_description(const std::string& path) {
    const std::filesystem::path file = to_path(path);
    // With an error code passed in, the file queries below report failure through it or their
    // result instead of throwing.
    std::error_code code;
    // Only regular files: a directory, pipe or device at this path is no description.
    if (!std::filesystem::is_regular_file(file, code) ||
        std::filesystem::file_size(file, code) > max_file_size || code) {
        return std::nullopt;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) {
        return std::nullopt;
    }
    return parse_terminfo(bytes);
}

// Two lowercase digits, high half first: 'x' (0x78) gives "78".
std::string hex_code(unsigned char c) {
    constexpr std::string_view digits = "0123456789abcdef";
    return {digits[c >> 4], digits[c & 0xF]};
}

}  // namespace

std::vector<std::string> terminfo_search_dirs(const env_lookup& env) {
    std::vector<std::string> dirs;
    if (const auto dir = env("TERMINFO"); dir && !dir->empty()) {
        dirs.push_back(*dir);
    }
    // A set TERMINFO_DIRS, even an empty one, replaces the home and built-in directories below. An
    // empty element stands for system_dir, so ":/opt/ti" gives "/usr/share/terminfo", then
    // "/opt/ti".
    if (const auto list = env("TERMINFO_DIRS")) {
        std::string_view rest = *list;
        for (;;) {
            const auto colon = rest.find(':');
            const std::string_view element = rest.substr(0, colon);
            dirs.emplace_back(element.empty() ? system_dir : element);
            if (colon == std::string_view::npos) {
                break;
            }
            // After a trailing colon the rest is empty, and one more pass adds system_dir for it.
            rest.remove_prefix(colon + 1);
        }
        return dirs;
    }
    if (const auto home = env("HOME"); home && !home->empty()) {
        dirs.push_back(join_path(*home, ".terminfo"));
    }
    for (const char* dir :
         {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo", "/boot/system/data/terminfo"}) {
        dirs.emplace_back(dir);
    }
    return dirs;
}

std::optional<terminfo_description> find_terminfo(std::string_view name, const env_lookup& env) {
    if (!usable_name(name)) {
        return std::nullopt;
    }
    const auto first = static_cast<unsigned char>(name.front());
    // "xterm" is looked for as x/xterm, then 78/xterm. Taking the first character relies on
    // usable_name having refused an empty name.
    const std::string subdirs[] = {std::string(1, name.front()), hex_code(first)};
    for (const std::string& dir : terminfo_search_dirs(env)) {
        for (const std::string& subdir : subdirs) {
            if (auto description = read_description(join_path(join_path(dir, subdir), name))) {
                return description;
            }
        }
    }
    return std::nullopt;
}

}  // namespace vesk_test::platform
