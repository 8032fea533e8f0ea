// Entry point of new_alarm_intake: hands the arguments and the case table to the runner.
#include "runner/driver/run.hpp"
#include "suite/new_alarm_intake.hpp"

int main(int argc, char** argv) {
    vesk_test::runner::run_main(argc, argv, intake::case_table);
}
