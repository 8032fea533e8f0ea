/*
 * Turns the compiler's runtime type records into readable names, for a given type or for the
 * exception being handled.
 */
#include "runner/execution/exception_type.hpp"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace vesk_test::runner {

std::string readable_type_name(const std::type_info& type) {
    int status = 0;
    // The demangler allocates its result with malloc, so free must release it.
    const std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
    return status == 0 && demangled ? demangled.get() : type.name();
}

std::string current_exception_type() {
    const std::type_info* type = abi::__cxa_current_exception_type();
    return type == nullptr ? "unknown" : readable_type_name(*type);
}

}  // namespace vesk_test::runner
