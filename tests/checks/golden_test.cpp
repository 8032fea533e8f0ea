// A golden file under the directory that vesk_test_golden_dir() named when
// this executable was built (tests/checks/golden).
#include <string>

#include <vesk_test/golden.hpp>
#include <vesk_test/vesk_test.hpp>

VESK_TEST(golden_file_under_the_build_time_directory) {
    std::string listing;
    for (const char* line : {"07:00 water the plants", "12:30 lunch", "18:00 call home"}) {
        listing += std::string(line) + "\n";
    }
    vesk_test::check_golden(listing, "alarm_listing.txt");
}
