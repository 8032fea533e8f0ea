// Checks and expectations that hold: the decomposition keeps the meaning of
// the expression as written.
#include <string>
#include <vector>

#include <vesk_test/vesk_test.hpp>

// Gives the check macros expressions whose result would change if taking them apart evaluated an
// operand twice, evaluated one that should be skipped, or regrouped the operators.
VESK_TEST(each_operand_is_evaluated_once) {
    int calls = 0;
    const auto next = [&calls] { return ++calls; };
    VESK_CHECK(next() == 1);
    VESK_EXPECT(next() + 1 == 3);
    VESK_CHECK(calls == 2);
}

VESK_TEST(logical_operators_keep_their_short_circuit) {
    const int* missing = nullptr;
    // Evaluating the right side would dereference null, so || has to skip it.
    VESK_CHECK(missing == nullptr || *missing == 3);
    VESK_CHECK(!(missing != nullptr && *missing == 3));
}

VESK_TEST(arithmetic_shifts_and_bitwise_operators_bind_as_written) {
    const unsigned flags = 6;
    VESK_CHECK(flags * 2 + 1 == 13);
    // Shift binds tighter than ==: (6 << 1) == 12.
    VESK_CHECK(flags << 1 == 12u);
    // 6 & 2 is 2, so a nonzero unsigned has to count as true.
    VESK_CHECK(flags & 2u);
    VESK_CHECK((flags & 1u) == 0u);
    // Groups as (1 < 2) == true.
    VESK_CHECK(1 < 2 == true);
}

VESK_TEST(mixed_signedness_and_texts_compare_as_written) {
    const std::vector<int> items{1, 2, 3};
    VESK_CHECK(items.size() == 3);
    VESK_CHECK(items.size() > 2, "three items");
    const std::string word = "alarm";
    VESK_CHECK(word == "alarm");
    VESK_CHECK("alarm" == word);
    VESK_EXPECT(word != "clock", std::string("a message of ") + "any text");
}
