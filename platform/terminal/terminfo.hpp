// Compiled terminal descriptions: reading the binary format and finding a
// terminal's description on disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk_test::platform {

// Standard capability positions in the compiled format (the fixed order in
// which every description lists its booleans, numbers and strings).
namespace terminfo_cap {
inline constexpr std::size_t colors = 13;
inline constexpr std::size_t exit_attribute_mode = 39;  // sgr0
inline constexpr std::size_t set_attributes = 131;      // sgr
inline constexpr std::size_t orig_pair = 297;           // op
inline constexpr std::size_t set_a_foreground = 359;    // setaf
inline constexpr std::size_t set_a_background = 360;    // setab
}  // namespace terminfo_cap

// One terminal description: its names and its standard capabilities. Absent
// and cancelled capabilities read as false / nullopt alike.
class terminfo_description {
  public:
    // The names section: aliases separated by '|', the long description last.
    const std::string& names() const { return names_; }

    bool flag(std::size_t index) const;
    std::optional<std::int32_t> number(std::size_t index) const;
    std::optional<std::string_view> string(std::size_t index) const;

  private:
    friend std::optional<terminfo_description> parse_terminfo(std::string_view bytes);

    std::string names_;
    std::vector<bool> flags_;
    std::vector<std::optional<std::int32_t>> numbers_;
    std::vector<std::optional<std::string>> strings_;
};

// Parses a compiled description in the legacy format (16-bit numbers) or the
// 32-bit-number format. Whatever follows the standard string table (the
// extended capabilities) is ignored. nullopt for a truncated or malformed
// header or section; a string whose offset or terminator lies outside the
// string table reads as absent.
std::optional<terminfo_description> parse_terminfo(std::string_view bytes);

// Looks up an environment variable; nullopt when it is unset.
using env_lookup = std::function<std::optional<std::string>(std::string_view)>;

// The directories searched for descriptions, in order: $TERMINFO, then each
// element of $TERMINFO_DIRS (an empty element meaning /usr/share/terminfo),
// or without TERMINFO_DIRS: $HOME/.terminfo, /etc/terminfo, /lib/terminfo,
// /usr/share/terminfo, /boot/system/data/terminfo.
std::vector<std::string> terminfo_search_dirs(const env_lookup& env);

// Reads the description of terminal `name` from the first search directory
// that holds a readable one, under a subdirectory named after the name's
// first letter or after that letter's code in lower-case hex; an unreadable
// or malformed file is passed over. nullopt when none is found; the reason is
// never reported, since callers fall back silently.
std::optional<terminfo_description> find_terminfo(std::string_view name, const env_lookup& env);

}  // namespace vesk_test::platform
