// The ELF64 layout read by hand (little-endian x86-64), so that the reader
// needs no system header and can be tested on any host.
#include <algorithm>

#include "platform/system/image_bytes.hpp"
#include "platform/system/symbols.hpp"

namespace vesk_test::platform {

namespace {

struct section {
    std::uint32_t type = 0;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint32_t link = 0;
};

constexpr std::uint32_t symtab_type = 2;
constexpr std::uint32_t dynsym_type = 11;
constexpr unsigned char function_type = 2;
constexpr unsigned char indirect_function_type = 10;
constexpr std::uint64_t symbol_entry_size = 24;

std::optional<section> section_at(std::string_view image, std::uint64_t table, std::uint16_t entry,
                                  std::uint64_t index) {
    // Headers lie `entry` bytes apart: with a table at 1000 and entries of 64, header 2 starts at
    // 1128 and its size field at 1160.
    const std::uint64_t at = table + index * entry;
    section s;
    if (!read_at(image, at + 4, s.type) || !read_at(image, at + 24, s.offset) ||
        !read_at(image, at + 32, s.size) || !read_at(image, at + 40, s.link)) {
        return std::nullopt;
    }
    return s;
}

std::string name_at(std::string_view image, const section& strings, std::uint32_t offset) {
    // The offset is compared with the image size first, so that the subtraction cannot wrap. A
    // name outside its table comes back empty, and the caller drops that symbol.
    if (offset >= strings.size || strings.offset > image.size() ||
        image.size() - strings.offset < strings.size) {
        return {};
    }
    const std::string_view table = image.substr(strings.offset, strings.size);
    const std::size_t end = table.find('\0', offset);
    return std::string(table.substr(offset, end == std::string_view::npos ? end : end - offset));
}

}  // namespace

std::optional<symbol_table> read_elf_symbols(std::string_view image) {
    // 64-bit, little-endian.
    if (image.size() < 64 ||
        image.substr(0, 4) !=
            "\x7f"
            "ELF" ||
        image[4] != 2 || image[5] != 1) {
        return std::nullopt;
    }
    std::uint64_t table = 0;
    std::uint16_t entry = 0;
    std::uint16_t count = 0;
    // An ELF64 section header takes 64 bytes, so a smaller stride would make headers overlap.
    if (!read_at(image, 40, table) || !read_at(image, 58, entry) || !read_at(image, 60, count) ||
        entry < 64) {
        return std::nullopt;
    }
    std::optional<section> symbols;
    // A full pass looks for .symtab before .dynsym gets its turn, so .symtab wins wherever the two
    // stand in the file.
    for (const std::uint32_t wanted : {symtab_type, dynsym_type}) {
        for (std::uint16_t i = 0; i < count && !symbols; ++i) {
            const auto s = section_at(image, table, entry, i);
            if (s && s->type == wanted) {
                symbols = s;
            }
        }
    }
    symbol_table found;
    // An ELF file without symbols is still one: the result is an empty table, not nullopt.
    if (!symbols) {
        return found;
    }
    // A symbol table's link field holds the section index of its string table.
    const auto strings = section_at(image, table, entry, symbols->link);
    if (!strings) {
        return found;
    }
    // A partial entry at the end is left out: a size of 50 gives two entries and ignores the last
    // 2 bytes.
    for (std::uint64_t at = symbols->offset;
         at + symbol_entry_size <= symbols->offset + symbols->size; at += symbol_entry_size) {
        std::uint32_t name = 0;
        unsigned char info = 0;
        symbol s;
        if (!read_at(image, at, name) || !read_at(image, at + 4, info) ||
            !read_at(image, at + 8, s.address) || !read_at(image, at + 16, s.size)) {
            // The file ends early: the functions read so far are kept.
            break;
        }
        // The low four bits hold the type, the high four the binding: 0x12 is a global function.
        // Address 0 is what an undefined symbol, such as an import, usually has.
        const unsigned char type = info & 0xf;
        if ((type != function_type && type != indirect_function_type) || s.address == 0) {
            continue;
        }
        s.name = name_at(image, *strings, name);
        if (!s.name.empty()) {
            found.functions.push_back(std::move(s));
        }
    }
    // Stable: of two names for one address (an alias), the table's order decides.
    std::stable_sort(found.functions.begin(), found.functions.end(),
                     [](const symbol& a, const symbol& b) { return a.address < b.address; });
    return found;
}

}  // namespace vesk_test::platform
