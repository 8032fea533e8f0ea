// Cases that run beside a case that ends its process, for the end-to-end
// tests of worker mode: each waits long enough to be running when its
// neighbour ends, then ends its own way.
#include <chrono>
#include <iostream>
#include <thread>

#include <vesk_test/vesk_test.hpp>

namespace {

void wait_for_the_neighbour() {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

}  // namespace

VESK_TEST(beside_passes) {
    std::cout << "output of beside_passes\n";
    wait_for_the_neighbour();
}

VESK_TEST(beside_fails) {
    std::cout << "output of beside_fails\n";
    wait_for_the_neighbour();
    vesk_test::fail("beside_fails failed on its own");
}
