// Cases added from the author's own `main` (from data), beside a case and a
// table of the macros. SAMPLE_DUPLICATE, SAMPLE_BAD_NAME, SAMPLE_BAD_TAG and
// SAMPLE_TABLE_LABELS make the registrations go wrong on purpose.
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <vesk_test/add_case.hpp>
#include <vesk_test/tables.hpp>
#include <vesk_test/vesk_test.hpp>

namespace {

std::string_view environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

struct label_row {
    std::string label;
};

// The labels in SAMPLE_TABLE_LABELS, split at commas; "first,second" when unset.
std::vector<label_row> labels_from_environment() {
    std::string_view text = environment("SAMPLE_TABLE_LABELS");
    if (text.empty()) {
        text = "first,second";
    }
    std::vector<label_row> rows;
    for (;;) {
        const std::size_t comma = text.find(',');
        rows.push_back({std::string(text.substr(0, comma))});
        if (comma == std::string_view::npos) {
            return rows;
        }
        text.remove_prefix(comma + 1);
    }
}

}  // namespace

VESK_TEST(declared_case) {}  // marker: declared case

VESK_TEST_TABLE(labelled, labels_from_environment(), row) {  // marker: table
    VESK_CHECK(!row.label.empty());
}

VESK_TEST(adds_too_late) {
    vesk_test::add_case("too_late", [] {});  // marker: late add_case
}

int main(int argc, char** argv) {
    for (const std::string file : {"alpha.txt", "beta.txt"}) {
        vesk_test::add_case("from_data::" + file,
                            [file] { VESK_CHECK(file.find(".txt") != std::string::npos); });
    }
    {
        // The texts are copied: these strings are gone before the run.
        std::string name = "from_data::expected_failure";
        std::string expected = "bad data";
        vesk_test::add_case(
            name, [] { vesk_test::fail("bad data in row 3"); },
            vesk_test::expected_failure(expected));
        name.assign(name.size(), 'x');
        expected.assign(expected.size(), 'x');
    }
    vesk_test::add_case(
        "from_data::ignored", [] {}, vesk_test::ignored("no data today"));
    auto owned = std::make_unique<int>(3);
    vesk_test::add_case("from_data::move_only",
                        [owned = std::move(owned)] { VESK_CHECK(*owned == 3); });
    vesk_test::add_case("from_data::fails", [] {
        vesk_test::fail("the data did not parse");  // marker: data case failure
    });
    if (environment("SAMPLE_DUPLICATE") == "data") {
        vesk_test::add_case("from_data::beta.txt", [] {});  // marker: duplicate data case
    }
    if (environment("SAMPLE_DUPLICATE") == "declared") {
        vesk_test::add_case("declared_case", [] {});  // marker: duplicate declared case
    }
    if (environment("SAMPLE_BAD_NAME") == "empty") {
        vesk_test::add_case("", [] {});  // marker: empty name
    }
    if (environment("SAMPLE_BAD_NAME") == "lines") {
        vesk_test::add_case("two\nlines", [] {});  // marker: name of two lines
    }
    if (!environment("SAMPLE_BAD_TAG").empty()) {
        vesk_test::add_case(
            "from_data::tagged", [] {}, vesk_test::tags("data", "Big Data"));  // marker: bad tag
    }
    vesk_test::run_main(argc, argv);
}
