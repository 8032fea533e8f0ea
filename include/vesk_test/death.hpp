// Death checks, VESK_CHECK_DEATH (see runner/library/death.hpp).
#pragma once

#include "runner/library/death.hpp"
#include "vesk_test/vesk_test.hpp"
