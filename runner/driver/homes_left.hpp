// Naming the isolated homes that could not be removed by the end of a run.
#pragma once

namespace vesk_test::runner {

// Writes one line to the standard error for each isolated home that is
// still there after the last removal pass, with its path and why it stays.
// Call after platform::remove_live_temp_dirs.
void report_homes_left();

}  // namespace vesk_test::runner
