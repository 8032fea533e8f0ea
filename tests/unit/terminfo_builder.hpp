// Builds compiled terminal descriptions byte by byte, so tests need no
// installed terminal database.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace test_terminfo {

// What goes into one description. Numbers below 0 are written as they are
// (-1 absent, -2 cancelled); strings left empty are absent.
struct entry_def {
    bool wide_numbers = false;
    std::string names = "fixture|terminal built by a test";
    std::vector<std::uint8_t> flags;
    std::vector<std::int32_t> numbers;
    std::vector<std::optional<std::string>> strings;
    // Appends an extended section (one flag, one number, one string) after
    // the standard string table.
    bool extended = false;

    entry_def& number(std::size_t index, std::int32_t value) {
        if (numbers.size() <= index) {
            numbers.resize(index + 1, -1);
        }
        numbers[index] = value;
        return *this;
    }
    entry_def& string(std::size_t index, std::string value) {
        if (strings.size() <= index) {
            strings.resize(index + 1);
        }
        strings[index] = std::move(value);
        return *this;
    }
};

inline void put16(std::string& out, std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    out += static_cast<char>(bits & 0xFF);
    out += static_cast<char>((bits >> 8) & 0xFF);
}

inline void put32(std::string& out, std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8) {
        out += static_cast<char>((bits >> shift) & 0xFF);
    }
}

inline void align_even(std::string& out) {
    if (out.size() % 2 != 0) {
        out += '\0';
    }
}

inline std::string extended_section(bool wide_numbers) {
    // Header: flag, number and string counts, string-table items (the one
    // string value plus the three capability names), table size.
    const std::string table =
        std::string("\x1b[1m") + '\0' + "AX" + '\0' + "XN" + '\0' + "Xs" + '\0';
    std::string out;
    put16(out, 1);
    put16(out, 1);
    put16(out, 1);
    put16(out, 4);
    put16(out, static_cast<std::int32_t>(table.size()));
    out += '\1';
    align_even(out);
    wide_numbers ? put32(out, 70000) : put16(out, 7);
    // Offsets: the string value, then the names (counted from the names' start).
    put16(out, 0);
    put16(out, 0);
    put16(out, 3);
    put16(out, 6);
    out += table;
    return out;
}

// The compiled bytes; `standard_size` receives the length of everything
// before the extended section.
inline std::string build(const entry_def& s, std::size_t* standard_size = nullptr) {
    std::string table;
    std::vector<std::int32_t> offsets;
    for (const auto& value : s.strings) {
        if (value) {
            offsets.push_back(static_cast<std::int32_t>(table.size()));
            table += *value;
            table += '\0';
        } else {
            offsets.push_back(-1);
        }
    }
    std::string out;
    put16(out, s.wide_numbers ? 01036 : 0432);
    put16(out, static_cast<std::int32_t>(s.names.size() + 1));
    put16(out, static_cast<std::int32_t>(s.flags.size()));
    put16(out, static_cast<std::int32_t>(s.numbers.size()));
    put16(out, static_cast<std::int32_t>(offsets.size()));
    put16(out, static_cast<std::int32_t>(table.size()));
    out += s.names;
    out += '\0';
    for (const std::uint8_t flag : s.flags) {
        out += static_cast<char>(flag);
    }
    align_even(out);
    for (const std::int32_t value : s.numbers) {
        s.wide_numbers ? put32(out, value) : put16(out, value);
    }
    for (const std::int32_t offset : offsets) {
        put16(out, offset);
    }
    out += table;
    if (standard_size != nullptr) {
        *standard_size = out.size();
    }
    if (s.extended) {
        align_even(out);
        out += extended_section(s.wide_numbers);
    }
    return out;
}

}  // namespace test_terminfo
