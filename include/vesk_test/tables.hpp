// Tables of cases, VESK_TEST_TABLE (see runner/library/table.hpp for the form).
#pragma once

#include "runner/library/table.hpp"
#include "vesk_test/vesk_test.hpp"
