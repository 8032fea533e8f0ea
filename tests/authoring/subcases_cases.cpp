// Subcases: the paths a body takes and in which order, a failing path
// followed by passing ones, failures naming their path, subcases in
// fixtures, tables and retries (subcases_cases.out beside this file holds
// the run's output, with --show-output).
#include <iostream>
#include <stdexcept>
#include <string>

#include <vesk_test/tables.hpp>
#include <vesk_test/vesk_test.hpp>

// Prints the path each run takes: the set-up runs before every path.
VESK_TEST(paths_in_order) {
    std::cout << "set-up";
    VESK_SUBCASE("a") {
        std::cout << " a";
        VESK_SUBCASE("a1") {
            std::cout << " a1";
        }
        VESK_SUBCASE("a2") {
            std::cout << " a2";
            VESK_SUBCASE("a2x") {
                std::cout << " a2x";
            }
        }
        std::cout << " end-of-a";
    }
    VESK_SUBCASE("b") {
        std::cout << " b";
    }
    std::cout << "\n";
}

VESK_TEST(no_subcases_runs_once) {
    std::cout << "once\n";
}

// The first path fails its check; the paths after it run all the same.
VESK_TEST(a_failing_path_then_passing_ones) {
    std::string input = "x";
    VESK_SUBCASE("empty input") {
        std::cout << "empty input\n";
        input.clear();
        VESK_CHECK(input.size() == 1);
        std::cout << "not reached\n";
    }
    VESK_SUBCASE("one line") {
        std::cout << "one line\n";
        VESK_SUBCASE("with break") {
            std::cout << "one line / with break\n";
            input += "\n";
            VESK_EXPECT(input == "x");
        }
        VESK_SUBCASE("without break") {
            std::cout << "one line / without break\n";
            VESK_CHECK(input == "x");
        }
    }
}

// A failure that ends a path from a nested subcase leaves its later
// siblings and the parent's later subcases to run.
VESK_TEST(an_exception_inside_a_subcase) {
    VESK_SUBCASE("outer") {
        VESK_SUBCASE("throws") {
            std::cout << "outer / throws\n";
            throw std::runtime_error("bad row");
        }
        VESK_SUBCASE("after the throw") {
            std::cout << "outer / after the throw\n";
        }
    }
    VESK_SUBCASE("second") {
        std::cout << "second\n";
    }
}

struct counter {
    int made = 0;
    counter() { std::cout << "fixture made\n"; }
    ~counter() { std::cout << "fixture gone\n"; }
};

// A fixture is made for each path.
VESK_TEST_F(counter, subcases_in_a_fixture) {
    ++made;
    VESK_SUBCASE("first") {
        VESK_CHECK(made == 1);
    }
    VESK_SUBCASE("second") {
        VESK_CHECK(made == 2);
    }
}

struct row {
    const char* label;
    int value;
};
const row rows[] = {{"small", 1}, {"large", 100}};

VESK_TEST_TABLE(subcases_in_a_table, rows, r) {
    VESK_SUBCASE("positive") {
        VESK_CHECK(r.value > 0);
    }
    VESK_SUBCASE("below ten") {
        VESK_CHECK(r.value < 10);
    }
}

// Fails its second path on the first try only: a retry runs both paths again.
VESK_TEST(retried_paths) {
    static int tries = 0;
    VESK_SUBCASE("a") {
        ++tries;
        std::cout << "try " << tries << ": a\n";
    }
    VESK_SUBCASE("b") {
        std::cout << "try " << tries << ": b\n";
        VESK_CHECK(tries > 1);
    }
}
