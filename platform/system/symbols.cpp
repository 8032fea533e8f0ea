/*
 * Finds the function that covers an address by binary search over the sorted table, and turns
 * mangled names into readable ones.
 */
#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "platform/system/symbols.hpp"

namespace vesk_test::platform {

const symbol* symbol_table::function_at(std::uint64_t address) const {
    auto after = std::upper_bound(functions.begin(), functions.end(), address,
                                  [](std::uint64_t a, const symbol& s) { return a < s.address; });
    while (after != functions.begin()) {
        --after;
        // A size of 0 counts as one byte, so such a symbol matches only its exact start address.
        if (address < after->address + std::max<std::uint64_t>(after->size, 1)) {
            return &*after;
        }
        // A symbol of no size right below: a larger one may still hold it.
        if (after->size != 0) {
            return nullptr;
        }
    }
    return nullptr;
}

std::string demangle(const std::string& name) {
    int status = 0;
    // The demangler allocates its result with malloc, so free must release it.
    const std::unique_ptr<char, decltype(&std::free)> readable(
        abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status), &std::free);
    return status == 0 && readable ? std::string(readable.get()) : name;
}

}  // namespace vesk_test::platform
