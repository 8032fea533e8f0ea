// The `main` of vesk_test::main: runs every registered case.
#include "vesk_test/vesk_test.hpp"

int main(int argc, char** argv) {
    vesk_test::run_main(argc, argv);
}
