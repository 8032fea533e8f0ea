// Failing checks written with the public header, for the end-to-end tests of
// what a failed check shows: operands, messages, text escapes, line diffs.
#include <string>
#include <vector>

#include <vesk_test/vesk_test.hpp>

VESK_TEST(values_of_a_comparison) {
    const int code = 3;
    VESK_CHECK(code == 0);
}

VESK_TEST(values_and_a_message) {
    const int code = 3;
    VESK_CHECK(code == 0, std::string("the tool should succeed"));
}

VESK_TEST(values_of_texts) {
    // The \x01 stands last because a hex escape takes in every hex digit that follows it.
    const std::string said = "tab\there \"quoted\" back\\slash\x01";
    VESK_CHECK(said == "plain");
}

VESK_TEST(values_of_a_range) {
    const std::vector<int> got{1, 2, 3};
    // Braces do not shield a comma from the preprocessor, so the macro receives this condition in
    // two pieces.
    VESK_CHECK(got == std::vector<int>{1, 2});
}

VESK_TEST(text_diff_of_lines) {
    const std::string out = "one\ntwo\nthree\nfour\nfive\nsix\nseven\neight\nnine\nten\n";
    // Only the ninth of ten lines differs, with equal lines on both sides of it.
    VESK_CHECK(out == "one\ntwo\nthree\nfour\nfive\nsix\nseven\neight\nNINE\nten\n");
}

VESK_TEST(text_diff_of_a_missing_final_line_break) {
    const std::string out = "alarm set\n";
    // 10 characters against 9.
    VESK_CHECK(out == std::string("alarm set"));
}

VESK_TEST(text_diff_of_line_breaks) {
    const std::string out = "alarm\r\nset\r\n";
    // Only the \r before each \n differs.
    VESK_CHECK(out == std::string("alarm\nset\n"));
}

VESK_TEST(values_with_a_template_and_a_message) {
    // This comma is inside the parentheses of sizeof, so only the last one splits the macro's
    // arguments.
    VESK_CHECK(sizeof(int) == sizeof(std::pair<char, char>), "sizes");
}
