// The case registry behind the public macros and add_case: name order,
// duplicate names, kept texts, registration problems.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/library/registry.hpp"

namespace {

// Checks that cases registered out of order are handed out by name, that equal names are found as
// duplicates, and that kept texts and the first registration problem survive later additions.
// register_case and add_registration_problem change state shared by the process, so each is used
// in one test alone, and the other duplicate checks work on hand-made lists of descriptors. The
// empty function serves as a body for descriptors that are never run.
void no_op() {}

// Callers pass string literals for both views, so the texts outlive any descriptor the registry
// holds on to.
vesk_test::runner::case_descriptor named(std::string_view name, std::string_view file) {
    vesk_test::runner::case_descriptor d{
        .name = name,
        .ignore = false,
        .ignore_message = std::nullopt,
        .source_path = file,
        .start_line = 1,
        .start_col = 1,
        .end_line = 1,
        .end_col = 1,
        .should_fail = {},
        .compile_fail = false,
        .no_run = false,
        .kind = vesk_test::runner::case_kind::integration,
        .body = no_op,
    };
    return d;
}

// The unit tests register nothing else, so these are the registry's only cases.
TEST(CaseRegistry, HandsOutCasesInNameOrderWhateverTheRegistrationOrder) {
    vesk_test::runner::register_case(named("b_case", "second.cpp"));
    vesk_test::runner::register_case(named("a_case", "second.cpp"));
    vesk_test::runner::register_case(named("b_case", "first.cpp"));
    vesk_test::runner::register_case(named("a_case_longer", "first.cpp"));
    std::vector<std::string> order;
    for (const vesk_test::runner::case_descriptor* d : vesk_test::runner::registered_cases()) {
        // The file name is added to tell the two cases named `b_case` apart.
        order.push_back(std::string(d->name.view()) + "@" + std::string(d->source_path));
    }
    // `b_case` from second.cpp comes first because it was registered first; the file name plays no
    // part in the order. A name that is a prefix of another sorts before it.
    EXPECT_EQ(order, (std::vector<std::string>{"a_case@second.cpp", "a_case_longer@first.cpp",
                                               "b_case@second.cpp", "b_case@first.cpp"}));
    EXPECT_EQ(vesk_test::runner::duplicate_case_name(vesk_test::runner::registered_cases()),
              "b_case");
}

TEST(CaseRegistry, DistinctNamesHaveNoDuplicate) {
    const vesk_test::runner::case_descriptor a = named("a", "x.cpp");
    const vesk_test::runner::case_descriptor ab = named("ab", "x.cpp");
    // `a` is a prefix of `ab`, which must not count as the same name.
    EXPECT_EQ(vesk_test::runner::duplicate_case_name({&a, &ab}), std::nullopt);
    EXPECT_EQ(vesk_test::runner::duplicate_case_name({}), std::nullopt);
}

TEST(CaseRegistry, FirstDuplicateGivesBothCasesInRegistrationOrder) {
    const vesk_test::runner::case_descriptor a = named("a", "x.cpp");
    const vesk_test::runner::case_descriptor b_first = named("b", "first.cpp");
    const vesk_test::runner::case_descriptor b_second = named("b", "second.cpp");
    const vesk_test::runner::case_descriptor c = named("c", "x.cpp");
    // The list is in name order with the twins side by side, as registered_cases would give it,
    // and the pair keeps the order of the list.
    const auto twins = vesk_test::runner::first_duplicate({&a, &b_first, &b_second, &c});
    ASSERT_TRUE(twins.has_value());
    EXPECT_EQ(twins->first->source_path, "first.cpp");
    EXPECT_EQ(twins->second->source_path, "second.cpp");
    EXPECT_EQ(vesk_test::runner::first_duplicate({&a, &c}), std::nullopt);
}

TEST(CaseRegistry, KeptTextsStayWhereTheyAreWhileMoreAreKept) {
    std::string source = "from_data::first";
    const std::string_view kept = vesk_test::runner::keep_text(source);
    // Overwrites the characters in place, so a view that still pointed into `source` would now
    // read as a row of x.
    source.assign(source.size(), 'x');
    std::vector<std::string_view> more;
    // So many additions would make a growing vector move its strings, and short ones stored inside
    // the string object would move with it, leaving the first view dangling.
    for (int i = 0; i < 1000; ++i) {
        // The argument is a temporary that dies at the end of this statement, so the view can only
        // stay valid if keep_text stores the text itself.
        more.push_back(vesk_test::runner::keep_text("case number " + std::to_string(i)));
    }
    EXPECT_EQ(kept, "from_data::first");
    EXPECT_EQ(more.front(), "case number 0");
    EXPECT_EQ(more.back(), "case number 999");
}

TEST(CaseRegistry, TheFirstRegistrationProblemIsTheOneReported) {
    vesk_test::runner::add_registration_problem({"first problem", {"a.cpp", 3, 17}});
    vesk_test::runner::add_registration_problem({"second problem", {"b.cpp", 5, 17}});
    const auto problem = vesk_test::runner::first_registration_problem();
    ASSERT_TRUE(problem.has_value());
    EXPECT_EQ(problem->message, "first problem");
    EXPECT_EQ(problem->where.file, "a.cpp");
    EXPECT_EQ(problem->where.line, 3u);
}

}  // namespace
