// Where reports point: an exception that escapes a body, a tool that nothing
// names, a failed check's column.
#include <stdexcept>

#include <vesk_test/programs.hpp>
#include <vesk_test/vesk_test.hpp>

VESK_TEST(escaping_standard_exception) {  // marker: standard exception case
    throw std::runtime_error("the clock broke");
}

VESK_TEST(escaping_other_exception) {  // marker: other exception case
    throw 7;
}

VESK_TEST(tool_nobody_names) {
    (void)vesk_test::tool_command("tool_nobody_builds");  // marker: tool lookup
}

VESK_TEST(check_column) {
    const int hours = 3;
    VESK_CHECK(hours == 4);  // marker: column check
}
