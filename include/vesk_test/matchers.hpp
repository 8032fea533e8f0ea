// Matchers: VESK_CHECK_THAT, VESK_EXPECT_THAT, VESK_CHECK_THROWS_WITH and the
// matchers they take (see runner/library/matchers.hpp).
#pragma once

#include "runner/library/matchers.hpp"
#include "vesk_test/vesk_test.hpp"
