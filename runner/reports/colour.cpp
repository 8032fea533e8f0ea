/*
 * Holds one colour facility for the whole process in a function-local static and forwards colour
 * changes and resets to it, answering with an empty successful result for as long as none has been
 * chosen.
 */
#include "runner/reports/colour.hpp"

#include <memory>

#include "platform/terminal/terminal.hpp"

namespace vesk_test::runner {

namespace {

// Chosen once from the environment, before any case thread exists.
std::unique_ptr<platform::colour_facility>& facility() {
    static std::unique_ptr<platform::colour_facility> chosen;
    return chosen;
}

}  // namespace

void choose_colour_facility() {
    facility() = platform::choose_colour_facility();
}

platform::result<void> set_terminal_colour(unsigned colour) {
    return facility() ? facility()->set_colour(colour) : platform::result<void>{};
}

platform::result<void> reset_terminal_colour() {
    return facility() ? facility()->reset() : platform::result<void>{};
}

}  // namespace vesk_test::runner
