// Tables of cases: a static array, a range made by a function, attributes
// for every row, and rows that only pass when they run at the same time.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <vesk_test/tables.hpp>
#include <vesk_test/vesk_test.hpp>

namespace {

struct sum_row {
    const char* label;
    int a;
    int b;
    int sum;
};

const sum_row sums[] = {
    {"small", 1, 2, 3},
    {"negative", -1, -2, -3},
    {"wrong", 2, 2, 5},
};

struct word_row {
    std::string label;
    std::size_t length;
};

std::vector<word_row> words() {
    return {{"alarm", 5}, {"bell", 4}};
}

struct meeting_row {
    const char* label;
};

const meeting_row meetings[] = {{"first"}, {"second"}};

}  // namespace

VESK_TEST_TABLE(adds, sums, row) {
    VESK_CHECK(row.a + row.b == row.sum);  // marker: table check
}

VESK_TEST_TABLE(word_lengths, words(), row) {
    VESK_CHECK(row.label.size() == row.length);
}

VESK_TEST_TABLE(slow_sums, sums, row, vesk_test::ignored("too slow for every run")) {
    VESK_CHECK(row.a + row.b == row.sum);
}

// Each row waits for the other: the table passes only when its rows run at
// the same time, on threads of their own.
VESK_TEST_TABLE(meet, meetings, row) {
    static std::atomic<int> arrived{0};
    arrived.fetch_add(1);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (arrived.load() < 2) {
        if (std::chrono::steady_clock::now() > give_up) {
            vesk_test::fail(std::string("row ") + row.label + " ran alone");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}
