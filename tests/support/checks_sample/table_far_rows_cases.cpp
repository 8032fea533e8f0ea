// A table whose rows are defined in another source file (far_rows.cpp), made
// while statics are initialised in whichever order the link gives.
#include <string>
#include <vector>

#include <vesk_test/tables.hpp>
#include <vesk_test/vesk_test.hpp>

struct far_row {
    std::string label;
    int value;
};
extern const std::vector<far_row> far_rows;

VESK_TEST_TABLE(far_table, far_rows, row) {
    VESK_CHECK(row.value > 0);
}
