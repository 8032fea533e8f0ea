#include "runner/driver/homes_left.hpp"

#include <string>

#include "platform/files/temp_dir.hpp"
#include "platform/terminal/stdio.hpp"

namespace vesk_test::runner {

namespace {

// The path in double quotes with `\` and `"` escaped, as error renderings show paths.
std::string quoted(const std::string& path) {
    std::string out = "\"";
    for (const char c : path) {
        if (c == '\\' || c == '"') {
            out += '\\';
        }
        out += c;
    }
    return out + "\"";
}

}  // namespace

void report_homes_left() {
    for (const platform::temp_dir_left& home : platform::live_temp_dirs_left()) {
        (void)platform::write_stderr(
            "warning: the temporary directory " + quoted(home.path) +
            " could not be removed: " + platform::debug_rendering(home.reason) + "\n");
    }
}

}  // namespace vesk_test::runner
