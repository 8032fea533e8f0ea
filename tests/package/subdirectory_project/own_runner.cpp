/*
 * Adds one to the thread count, so 2 gives 3.
 */
#include "own_names.hpp"

int runner::threads_of(options o) {
    return o.threads + 1;
}
