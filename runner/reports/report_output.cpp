/*
 * Sends report text to standard output, holding the process-wide stdout lock for the length of
 * each piece.
 */
#include "runner/reports/report_output.hpp"

#include "platform/terminal/stdio.hpp"
#include "runner/reports/colour.hpp"
#include "runner/reports/output_lock.hpp"

namespace vesk_test::runner {

platform::result<void> report_output::write(std::string_view text) {
    output_guard guard(stdout_lock());
    return platform::write_stdout(text);
}

platform::result<void> report_output::write(std::string_view text, colour c) {
    if (!colour_on_) {
        return write(text);
    }
    // Held across all three steps, so that no other holder's text can land between the colour
    // change and the reset.
    output_guard guard(stdout_lock());
    if (auto set = set_terminal_colour(static_cast<unsigned>(c)); !set) {
        return set;
    }
    if (auto written = platform::write_stdout(text); !written) {
        return written;
    }
    return reset_terminal_colour();
}

}  // namespace vesk_test::runner
