// Failed checks where an exception cannot go: a fixture's tear-down, a
// destructor while another failure unwinds, exception checks on a thread
// handed the case; and skips from handed work.
#include <atomic>
#include <iostream>
#include <stdexcept>
#include <string>
#include <thread>

#include <vesk_test/threads.hpp>
#include <vesk_test/vesk_test.hpp>

namespace {

struct checked_tear_down {
    int left_open = 1;
    ~checked_tear_down() {
        VESK_CHECK(left_open == 0, "tear-down found the store open");
        std::cout << "tear-down went on\n";
    }
};

struct checks_when_destroyed {
    ~checks_when_destroyed() { VESK_CHECK(1 + 1 == 3, "checked while unwinding"); }
};

void throws_runtime_error() {
    throw std::runtime_error("empty port");
}

void throws_nothing() {}

}  // namespace

VESK_TEST_F(checked_tear_down, site_fixture_tear_down) {
    std::cout << "body ran\n";
}

VESK_TEST(site_destructor_while_unwinding) {
    const checks_when_destroyed guard;
    vesk_test::fail("the body failed first");
}

VESK_TEST(site_handed_thread_exception_checks) {
    std::atomic<int> reached{0};
    std::thread worker([c = vesk_test::this_case(), &reached] {
        vesk_test::case_scope scope(c);
        VESK_CHECK_THROWS(throws_nothing());
        ++reached;
        VESK_CHECK_THROWS_AS(throws_runtime_error(), std::logic_error);
        ++reached;
        VESK_CHECK_NOTHROW(throws_runtime_error());
        ++reached;
    });
    worker.join();
    std::cout << "worker reached " << reached.load() << "\n";
}

VESK_TEST(skip_in_handed_work) {
    std::thread worker(vesk_test::in_this_case([] { vesk_test::skip("no network here"); }));
    worker.join();
}

// A message function is called only when its check fails: the passing
// check's would dereference a null pointer.
VESK_TEST(message_functions_run_only_on_failure) {
    const std::string* missing = nullptr;
    const std::string present = "alarm";
    int calls = 0;
    VESK_CHECK(missing == nullptr, [&] {
        ++calls;
        return "missing is " + *missing;
    });
    VESK_EXPECT(present.size() == 4, [&] {
        ++calls;
        return "present is " + present + ", of " + std::to_string(present.size()) + " letters";
    });
    std::cout << "message functions called: " << calls << "\n";
}

VESK_TEST(float_and_separators) {
    const float ratio = 0.1f;
    const int count = 3;
    VESK_EXPECT(ratio == 0.2f);
    VESK_EXPECT(count == 10'000, "count is off");
}
