// The function symbols of an executable file, read from its own symbol
// table (ELF on Linux, PE/COFF on Windows), for naming the frames of a
// backtrace without any library beyond the standard one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk_test::platform {

// One function: where it starts in the image, how long it is, its name as
// the symbol table holds it (mangled).
struct symbol {
    std::uint64_t address = 0;
    std::uint64_t size = 0;
    std::string name;
};

// The functions of an image, sorted by address. Addresses are the ELF file's
// virtual addresses, or a PE file's addresses relative to its image base.
struct symbol_table {
    std::vector<symbol> functions;
    // The image base a PE file asks for (0 for ELF): what tools such as
    // addr2line add to a relative address.
    std::uint64_t preferred_base = 0;

    // The function that holds `address`, if any.
    const symbol* function_at(std::uint64_t address) const;
};

// The function symbols of a 64-bit little-endian ELF file's .symtab (or
// .dynsym when stripped); nullopt for bytes that are no such file.
std::optional<symbol_table> read_elf_symbols(std::string_view image);

// The function symbols of a PE32+ file's COFF symbol table, which mingw-w64
// keeps unless the file is stripped; each one's size runs to the next
// symbol of its section. nullopt for bytes that are no such file.
std::optional<symbol_table> read_pe_symbols(std::string_view image);

// The readable form of a mangled C++ name; other names as they are.
std::string demangle(const std::string& name);

}  // namespace vesk_test::platform
