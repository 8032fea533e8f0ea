// The case registry behind the public macros: name order and duplicate names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/library/registry.hpp"

namespace {

void no_op() {}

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
        order.push_back(std::string(d->name.view()) + "@" + std::string(d->source_path));
    }
    EXPECT_EQ(order, (std::vector<std::string>{"a_case@second.cpp", "a_case_longer@first.cpp",
                                               "b_case@second.cpp", "b_case@first.cpp"}));
    EXPECT_EQ(vesk_test::runner::duplicate_case_name(vesk_test::runner::registered_cases()),
              "b_case");
}

TEST(CaseRegistry, DistinctNamesHaveNoDuplicate) {
    const vesk_test::runner::case_descriptor a = named("a", "x.cpp");
    const vesk_test::runner::case_descriptor ab = named("ab", "x.cpp");
    EXPECT_EQ(vesk_test::runner::duplicate_case_name({&a, &ab}), std::nullopt);
    EXPECT_EQ(vesk_test::runner::duplicate_case_name({}), std::nullopt);
}

}  // namespace
