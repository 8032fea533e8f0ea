/*
 * Builds the error text for a mismatched check name, free of system calls; the POSIX relaunch path
 * compares the names.
 */
#include "platform/process/death_child.hpp"

namespace vesk_test::platform {

// Copies `reached` into the result, so the view may point into a caller's local buffer, as the
// POSIX records do.
std::string another_check_reached(std::string_view reached) {
    return "the executable started again reached another death check of the case first (at " +
           std::string(reached) +
           "): the case reaches its death checks in an order that changes from run to run "
           "(on several threads at once, say), which a check run again cannot follow";
}

}  // namespace vesk_test::platform
