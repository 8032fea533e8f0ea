// Cases registered at run time, vesk_test::add_case (see runner/library/add_case.hpp).
#pragma once

#include "runner/library/add_case.hpp"
#include "vesk_test/vesk_test.hpp"
