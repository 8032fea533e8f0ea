// Layout of the help listing: option rows and re-flowed descriptions.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "runner/options/option_table.hpp"

namespace vesk_test::runner {

// Width of the column in which descriptions start, and of description lines.
inline constexpr std::size_t help_description_column = 24;
inline constexpr std::size_t help_description_width = 54;

// The description's source lines, each filled greedily into lines of at most
// `width` characters; runs of white space become one blank, empty source
// lines vanish.
std::vector<std::string> reflow_description(std::string_view description,
                                            std::size_t width = help_description_width);

// One option's row of the help listing, without a final line break.
std::string help_row(const option_spec& entry_def);

}  // namespace vesk_test::runner
