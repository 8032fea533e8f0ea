// The rows of far_table (table_far_rows_cases.cpp): a vector, made at run
// time while statics are initialised.
#include <string>
#include <vector>

struct far_row {
    std::string label;
    int value;
};
extern const std::vector<far_row> far_rows;
const std::vector<far_row> far_rows = {{"one", 1}, {"two", 2}};
