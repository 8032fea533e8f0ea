// The PE32+ layout and its COFF symbol table read by hand, so that the
// reader needs no system header and can be tested on any host.
#include <algorithm>

#include "platform/system/image_bytes.hpp"
#include "platform/system/symbols.hpp"

namespace vesk_test::platform {

namespace {

struct pe_section {
    std::uint32_t address = 0;
    std::uint32_t size = 0;
};

constexpr std::uint64_t symbol_record_size = 18;
constexpr std::uint64_t section_header_size = 40;
constexpr std::uint16_t pe32_plus_magic = 0x20b;
// The type of a function symbol: DTYPE_FUNCTION in the derived-type nibble.
constexpr std::uint16_t function_type = 0x20;

// A symbol's name: inline when it fits in 8 bytes, else in the string table.
std::string symbol_name(std::string_view image, std::uint64_t record, std::uint64_t strings) {
    std::uint32_t zeroes = 0;
    std::uint32_t offset = 0;
    if (!read_at(image, record, zeroes) || !read_at(image, record + 4, offset)) {
        return {};
    }
    // Four zero bytes at the start mark a long name, whose offset into the string table is in the
    // next four. Anything else is the name itself.
    if (zeroes != 0) {
        const std::string_view inline_name = image.substr(record, 8);
        // A name of exactly 8 bytes has no terminator; find then gives npos and all 8 are kept.
        return std::string(inline_name.substr(0, inline_name.find('\0')));
    }
    // Checked first because substr throws when it starts past the end.
    if (strings + offset >= image.size()) {
        return {};
    }
    const std::string_view rest = image.substr(strings + offset);
    return std::string(rest.substr(0, rest.find('\0')));
}

}  // namespace

std::optional<symbol_table> read_pe_symbols(std::string_view image) {
    std::uint32_t header = 0;
    if (image.size() < 64 || image.substr(0, 2) != "MZ" || !read_at(image, 0x3c, header) ||
        image.substr(header, 4) != std::string_view("PE\0\0", 4)) {
        return std::nullopt;
    }
    const std::uint64_t file_header = header + 4;
    std::uint16_t section_count = 0;
    std::uint32_t symbols_at = 0;
    std::uint32_t symbol_count = 0;
    std::uint16_t optional_size = 0;
    std::uint16_t magic = 0;
    symbol_table found;
    const std::uint64_t optional_header = file_header + 20;
    // PE32+ keeps an 8-byte image base at offset 24 of the optional header. PE32 lays these fields
    // out differently, so its magic is refused.
    if (!read_at(image, file_header + 2, section_count) ||
        !read_at(image, file_header + 8, symbols_at) ||
        !read_at(image, file_header + 12, symbol_count) ||
        !read_at(image, file_header + 16, optional_size) ||
        !read_at(image, optional_header, magic) || magic != pe32_plus_magic ||
        !read_at(image, optional_header + 24, found.preferred_base)) {
        return std::nullopt;
    }
    std::vector<pe_section> sections;
    // The optional header's length varies, so the file's own figure for it leads to the section
    // table.
    const std::uint64_t section_table = optional_header + optional_size;
    for (std::uint16_t i = 0; i < section_count; ++i) {
        pe_section s;
        const std::uint64_t at = section_table + i * section_header_size;
        if (!read_at(image, at + 8, s.size) || !read_at(image, at + 12, s.address)) {
            // Symbol addresses are built on the section addresses, so an unreadable header fails
            // the whole file, while a symbol table cut short only ends the loop further down.
            return std::nullopt;
        }
        sections.push_back(s);
    }
    // The string table follows the last record directly: 10 records at 1000 put it at 1180.
    const std::uint64_t strings = symbols_at + symbol_count * symbol_record_size;
    // Per section, the functions' starts, for the sizes.
    std::vector<std::pair<std::uint64_t, std::int16_t>> owners;
    // A symbol table position of 0 means the file has none, which gives an empty table.
    for (std::uint64_t i = 0; symbols_at != 0 && i < symbol_count; ++i) {
        const std::uint64_t record = symbols_at + i * symbol_record_size;
        std::uint32_t value = 0;
        std::int16_t section_number = 0;
        std::uint16_t type = 0;
        std::uint8_t aux = 0;
        if (!read_at(image, record + 8, value) || !read_at(image, record + 12, section_number) ||
            !read_at(image, record + 14, type) || !read_at(image, record + 17, aux)) {
            break;
        }
        // Auxiliary records are no symbols and must be passed over before any `continue`: at i = 5
        // with one of them, the next symbol read is 7.
        i += aux;
        // Section numbers count from 1. Zero and negative ones mark undefined, absolute and debug
        // symbols, which have no place in a section.
        if ((type & 0xf0) != function_type || section_number <= 0 ||
            static_cast<std::size_t>(section_number) > sections.size()) {
            continue;
        }
        symbol s;
        // The value is an offset into the section: 0x250 in a section at 0x1000 gives 0x1250.
        s.address = std::uint64_t{sections[section_number - 1].address} + value;
        s.name = symbol_name(image, record, strings);
        if (!s.name.empty()) {
            found.functions.push_back(std::move(s));
            owners.emplace_back(found.functions.back().address, section_number);
        }
    }
    // Stable: of two names for one address (an alias), the table's order decides.
    std::stable_sort(found.functions.begin(), found.functions.end(),
                     [](const symbol& a, const symbol& b) { return a.address < b.address; });
    // The loop below reads both lists at the same index, so the owners are put in address order
    // too.
    std::sort(owners.begin(), owners.end());
    for (std::size_t i = 0; i < found.functions.size(); ++i) {
        const pe_section& own = sections[owners[i].second - 1];
        // The last function of a section runs to the section's end: with starts 0x1000 and 0x1040
        // and an end of 0x1100, the sizes are 0x40 and 0xC0.
        std::uint64_t end = std::uint64_t{own.address} + own.size;
        if (i + 1 < found.functions.size() && owners[i + 1].second == owners[i].second) {
            end = found.functions[i + 1].address;
        }
        // Aliases share a start, so those before the last one get size 0. The test also keeps the
        // subtraction from wrapping when a start lies past the section's end.
        found.functions[i].size =
            end > found.functions[i].address ? end - found.functions[i].address : 0;
    }
    return found;
}

}  // namespace vesk_test::platform
