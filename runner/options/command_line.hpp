// Interpreting a command line without side effects: what parse_command_line
// decides before it prints or stops anything.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "runner/options/options.hpp"
#include "runner/options/settings.hpp"

namespace vesk_test::runner {

// Help was asked for; the help text names this program.
struct help_request {
    std::string program_name;
};

using interpretation = std::variant<run_options, help_request, option_error, setting_failure>;

// The run options, the help request, the first command-line error, or the
// first malformed environment setting, in the order the checks run.
interpretation interpret_command_line(const std::vector<std::string>& args,
                                      const setting_lookup& lookup);

}  // namespace vesk_test::runner
