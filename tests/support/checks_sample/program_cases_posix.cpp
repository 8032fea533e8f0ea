// Running programs found on PATH, with and without a time limit.
#include <vesk_test/programs.hpp>
#include <vesk_test/vesk_test.hpp>

VESK_TEST(program_from_path) {
    vesk_test::command cmd("sort");
    cmd.input("b\na\n");
    const vesk_test::run_result run = vesk_test::run(cmd);
    VESK_CHECK(run.exit_code == 0u, vesk_test::decode_lossy(run.err));
    VESK_CHECK(run.out == "a\nb\n");
}

// Sleeps half a minute without a limit: only the time-limit test runs it.
VESK_TEST(program_past_the_case_timeout, vesk_test::ignored("run by the time-limit test")) {
    (void)vesk_test::run(vesk_test::command("sleep").arg("30"));
}
