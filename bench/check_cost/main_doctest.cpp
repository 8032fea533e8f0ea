// doctest's own main, in a file of its own (not part of the compile-time measure).
#define DOCTEST_CONFIG_IMPLEMENT_WITH_MAIN
#include <doctest/doctest.h>
