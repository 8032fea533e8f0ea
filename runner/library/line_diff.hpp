// A line diff of two texts, for failed comparisons and golden files.
#pragma once

#include <string>
#include <string_view>

namespace vesk_test::runner {

// The lines of `left` and `right` compared, one output line each: `-` for a
// line only in `left`, `+` for one only in `right`, a blank for a common
// line near a change; a longer common run shows as `@@ <n> unchanged lines @@`.
// Control bytes show escaped (`\t`, `\r`, `\xHH`), so a line ending in \r\n
// differs visibly from one ending in \n; a last line without a line break is
// followed by `\ no line break at the end`. Notes at the end say when only one
// text ends with a line break and when the two use different line breaks.
// Every output line ends with '\n'; equal texts give no lines.
std::string line_diff(std::string_view left, std::string_view right);

}  // namespace vesk_test::runner
