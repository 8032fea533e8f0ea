// Naming the type of an exception for a failure message.
#pragma once

#include <string>
#include <typeinfo>

namespace vesk_test::runner {

// The type's name as the source spells it where the platform can demangle
// it, else the compiler's own name for it.
std::string readable_type_name(const std::type_info& type);

// The readable name of the type of the exception being handled, or
// "unknown" when none is.
std::string current_exception_type();

}  // namespace vesk_test::runner
