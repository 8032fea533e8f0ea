// Everything of the library in one include: <vesk_test/vesk_test.hpp> and
// every header beside it. For existing code and for files that use most of
// it; a file that uses less compiles faster with only what it uses.
#pragma once

#include "vesk_test/add_case.hpp"
#include "vesk_test/bench.hpp"
#include "vesk_test/death.hpp"
#include "vesk_test/golden.hpp"
#include "vesk_test/matchers.hpp"
#include "vesk_test/programs.hpp"
#include "vesk_test/tables.hpp"
#include "vesk_test/threads.hpp"
#include "vesk_test/vesk_test.hpp"
