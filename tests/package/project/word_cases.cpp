#include <string>

#include <vesk_test/vesk_test.hpp>

// Headers of this project's own, found first on its include path at the same
// paths as headers inside the runner: each side must get its own.
#include "platform/system/env.hpp"
#include "runner/library/table.hpp"

static_assert(package_user::own_env_header && package_user::own_table_header);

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
