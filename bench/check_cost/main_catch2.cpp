// Catch2's own main, in a file of its own (not part of the compile-time measure).
#define CATCH_CONFIG_MAIN
#include <catch2/catch.hpp>
