/*
 * Doubles the error's code, so 21 gives 42.
 */
#include "own_names.hpp"

int platform::describe(error e) {
    return e.code * 2;
}
