// The executable's own symbol table (ELF or PE/COFF, whichever this target
// builds) names this test's functions, and the readers refuse other bytes.
#include <gtest/gtest.h>

#include <string>

#include "platform/files/fs.hpp"
#include "platform/system/backtrace.hpp"
#include "platform/system/symbols.hpp"

namespace {

// Looks up a function of this very program in the symbol table read from its file, then feeds the
// readers bytes they must refuse and checks demangling by itself. The probe must stay a real
// function with its own address, hence noinline.
[[gnu::noinline]] int symbols_probe_function(int value) {
    return value * 3 + 1;
}

}  // namespace

TEST(Symbols, TheRunningExecutablesTableNamesItsFunctionsByAnyAddressInThem) {
    const auto image = vesk_test::platform::running_executable();
    ASSERT_TRUE(image);
    const auto bytes = vesk_test::platform::read_file(image->path);
    ASSERT_TRUE(bytes);
    auto table = vesk_test::platform::read_elf_symbols(bytes.value());
    // The target may use either format, so a refusal by the ELF reader only leads on to the PE
    // reader.
    if (!table) {
        table = vesk_test::platform::read_pe_symbols(bytes.value());
    }
    ASSERT_TRUE(table);
    ASSERT_FALSE(table->functions.empty());
    EXPECT_EQ(symbols_probe_function(1), 4);
    const auto address = reinterpret_cast<std::uintptr_t>(&symbols_probe_function);
    // The second address is not the function's start, so the lookup has to match a range and not
    // just an exact address.
    for (const std::uintptr_t inside : {address, address + 1}) {
        // The table holds addresses as the file gives them, so the offset at which the image was
        // loaded comes off first.
        const vesk_test::platform::symbol* found = table->function_at(inside - image->load_offset);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(vesk_test::platform::demangle(found->name),
                  "(anonymous namespace)::symbols_probe_function(int)");
    }
}

// The inputs include both magic numbers without a usable header behind them. The ELF literal is
// split because the hex escape would otherwise take the E as a further digit.
TEST(Symbols, BytesThatAreNoExecutableHaveNoTable) {
    for (const std::string& bytes :
         {std::string(),
          std::string("\x7f"
                      "ELF",
                      4),
          std::string(200, 'x'), std::string("MZ") + std::string(100, '\0')}) {
        EXPECT_FALSE(vesk_test::platform::read_elf_symbols(bytes));
        EXPECT_FALSE(vesk_test::platform::read_pe_symbols(bytes));
    }
}

TEST(Symbols, DemangledNamesAreReadableAndOtherNamesStay) {
    EXPECT_EQ(vesk_test::platform::demangle("_ZN3foo3barEi"), "foo::bar(int)");
    EXPECT_EQ(vesk_test::platform::demangle("main"), "main");
    EXPECT_EQ(vesk_test::platform::demangle("_Z"), "_Z");
}
