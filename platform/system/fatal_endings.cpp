#include "platform/system/fatal_endings.hpp"

#include "platform/system/ending_names.hpp"

namespace vesk_test::platform {

std::string fatal_ending_text(const fatal_ending& ending) {
    return ending.is_exception ? exception_code_text(ending.code)
                               : signal_text(static_cast<int>(ending.code));
}

std::string fatal_ending_name(const fatal_ending& ending) {
    const std::string_view name = ending.is_exception ? exception_code_name(ending.code)
                                                      : signal_name(static_cast<int>(ending.code));
    return name.empty() ? fatal_ending_text(ending) : std::string(name);
}

}  // namespace vesk_test::platform
