// Checks whose operands plain code compares without a warning: a null pointer
// constant against a pointer, a `<=>` result against 0, a float against an
// integer constant, 128-bit integers, digit separators. Built by
// check_compile_matrix.cmake with each compiler and dialect, warnings as
// errors, then run: every check here holds, and the rendering cases show
// what a failed check would show.
#include <cstddef>
#include <cstdio>
#include <string>
#if __cplusplus > 201703L
#include <compare>
#endif

#include <vesk_test/vesk_test.hpp>

namespace {

int* nowhere() {
    return nullptr;
}

}  // namespace

VESK_TEST(null_pointer_constants) {
    int value = 1;
    int* somewhere = &value;
    int* p = nowhere();
    VESK_CHECK(p == NULL);
    VESK_CHECK(p == 0);
    VESK_CHECK(0 == p);
    VESK_CHECK(somewhere != NULL);
    VESK_CHECK(somewhere != 0);
    const char* text = nullptr;
    VESK_CHECK(text == NULL);
    VESK_EXPECT(p == nullptr, "p is " + std::to_string(value));
    VESK_CHECK(p == nullptr, [&] { return "p is " + std::to_string(*p); });
}

VESK_TEST(floats_against_integers) {
    const float ratio = 2.0f;
    const double half = 0.5;
    const long long big = 10'000'000'000;
    VESK_CHECK(ratio == 2);
    VESK_CHECK(half < 1);
    VESK_CHECK(ratio > half);
    VESK_CHECK(big == 10'000'000'000, "separators");
    const unsigned count = 3;
    VESK_CHECK(count == 3);
    VESK_CHECK(count > 2u);
    VESK_CHECK(vesk_test::render_value(0.1f) == "0.1");
}

#if defined(__SIZEOF_INT128__)
VESK_TEST(int128_values) {
    __extension__ const __int128 big = static_cast<__int128>(1) << 100;
    __extension__ const unsigned __int128 ubig = static_cast<unsigned __int128>(big) * 2u;
    VESK_CHECK(big > 0);
    VESK_CHECK(ubig > 1u);
    VESK_CHECK(vesk_test::render_value(big) == "1267650600228229401496703205376");
    VESK_CHECK(vesk_test::render_value(-big) == "-1267650600228229401496703205376");
    VESK_CHECK(vesk_test::render_value(ubig) == "2535301200456458802993406410752");
}
#endif

#if defined(__cpp_impl_three_way_comparison) && defined(__cpp_lib_three_way_comparison)
VESK_TEST(three_way_results) {
    const int a = 1;
    const int b = 2;
    VESK_CHECK((a <=> b) < 0);
    VESK_CHECK((b <=> a) > 0);
    VESK_CHECK((a <=> a) == 0);
    VESK_CHECK(0 > (a <=> b));
    VESK_CHECK((1.0 <=> 2.0) != 0);
    VESK_CHECK(vesk_test::render_value(a <=> b) == "less");
}
#endif

// Fails on purpose, run alone by the matrix: the report's column is that of
// the check's first character (0 where the compiler gives none).
VESK_TEST(column_probe, vesk_test::ignored("run by the compile matrix only")) {
    VESK_CHECK(1 + 1 == 3);  // column probe
}

// Fails on purpose, run alone by the matrix: the report shows the check as
// written, with the macro NULL unexpanded.
VESK_TEST(text_probe, vesk_test::ignored("run by the compile matrix only")) {
    int value = 1;
    int* somewhere = &value;
    VESK_CHECK(somewhere == NULL);
}
