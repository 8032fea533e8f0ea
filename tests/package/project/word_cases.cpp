/*
 * Compares short strings in three cases; only the middle one fails, since "alarm" has 5 letters
 * and the last never reaches its fail call.
 */
#include <string>

#include <vesk_test/vesk_test.hpp>

VESK_TEST(words_join) {
    const std::string joined = std::string("alarm") + " " + "clock";
    VESK_CHECK(joined == "alarm clock");
}

VESK_TEST(words_differ) {
    VESK_CHECK(std::string("alarm") == "clock");  // the failing check
}

VESK_TEST(a_word_has_letters) {
    if (std::string("alarm").size() != 5) {
        vesk_test::fail("a five-letter word has another size");
    }
}
