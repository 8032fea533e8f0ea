// Splitting a command line into options and free arguments, before the
// options' values are checked.
#pragma once

#include <array>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "runner/options/option_table.hpp"
#include "runner/options/options.hpp"

namespace vesk_test::runner {

// What each option of the table was given, and the free arguments in order.
struct scanned_arguments {
    // Per option, in table order: the value of each occurrence ("" for a flag).
    std::array<std::vector<std::string>, option_count> occurrences;
    std::vector<std::string> free_arguments;

    bool given(option_id id) const { return !occurrences[id].empty(); }
    // The value of an option that takes one; nullptr when it was not given.
    const std::string* value(option_id id) const {
        return given(id) ? &occurrences[id].front() : nullptr;
    }
};

// Scans the arguments that follow the program name. Fails with the first
// unknown name, missing value or value given to a flag; after that, with the
// first option (in table order) given more than once.
std::variant<scanned_arguments, option_error> scan_arguments(
    std::span<const std::string> arguments);

}  // namespace vesk_test::runner
