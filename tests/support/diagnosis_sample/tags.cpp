// Cases with tags on every form of declaration, for the tag selection's
// tests and CTest's labels.
#include <vesk_test/tables.hpp>
#include <vesk_test/vesk_test.hpp>

VESK_TEST(untagged) {}

VESK_TEST(db_query, vesk_test::tags("db")) {}

VESK_TEST(db_migration, vesk_test::tags("db", "slow")) {}

VESK_TEST(parser_big_file, vesk_test::tags("parser", "slow")) {}

VESK_TEST(db_ignored, vesk_test::tags("db"), vesk_test::ignored("no database here")) {}

namespace {

struct row {
    const char* label;
};
const row rows[] = {{"first"}, {"second"}};

struct connection {
    int port = 5432;
};

}  // namespace

VESK_TEST_TABLE(db_rows, rows, r, vesk_test::tags("db", "t_1-x")) {
    VESK_CHECK(r.label[0] != '\0');
}

VESK_TEST_F(connection, fixture_connects, vesk_test::tags("fixture")) {
    VESK_CHECK(port == 5432);
}
