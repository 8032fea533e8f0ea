// Handing the running case to a thread it starts: vesk_test::this_case,
// case_scope, in_this_case (see runner/library/case_handle.hpp).
#pragma once

#include "runner/library/case_handle.hpp"
#include "vesk_test/vesk_test.hpp"
