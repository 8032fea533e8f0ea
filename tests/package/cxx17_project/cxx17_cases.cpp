// Cases of a C++17 project, using what the public header offers.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <vesk_test/bench.hpp>
#include <vesk_test/programs.hpp>
#include <vesk_test/vesk_test.hpp>

static_assert(__cplusplus == 201703L, "this project is compiled as C++17");

// In C++17 a u8 literal is an array of char; C++20 made it char8_t.
const std::string word = u8"größe";

VESK_TEST(u8_literal_is_text) {
    VESK_CHECK(word.size() == 7);
}

VESK_TEST(home_holds_a_file) {
    auto home = vesk_test::check(vesk_test::temp_dir::create());
    const std::string file = vesk_test::join_path(home.path(), "note.txt");
    vesk_test::check(vesk_test::write_file(file, word));
    VESK_CHECK(vesk_test::check(vesk_test::read_file(file)) == word);
}

VESK_TEST(runs_a_program) {
    vesk_test::command cmd;
    cmd.program = CMAKE_PROGRAM;
    cmd.arg("-E").arg("echo").arg(word);
    const vesk_test::run_result result = vesk_test::run(cmd);
    VESK_CHECK(result.exit_code == 0);
    VESK_CHECK(vesk_test::decode_lossy(result.out) == word + "\n");
}

VESK_TEST(fails_as_expected, vesk_test::expected_failure("not a number")) {
    vesk_test::fail("not a number");
}

VESK_TEST(ignored_here, vesk_test::ignored("shows the attribute")) {}

VESK_BENCHMARK(adds_numbers, timer) {
    timer.iter([] {
        volatile int sum = 0;
        sum = sum + 1;
    });
}

// printf is not captured; its bytes must reach the output even through a
// pipe, and the project's own exit handler must run after the report.
void say_goodbye() {
    std::printf("the project's exit handler ran\n");
}

VESK_TEST(prints_with_printf) {
    std::atexit(say_goodbye);
    std::printf("printed with printf");
}
