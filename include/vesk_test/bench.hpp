// The benchmark timer that a VESK_BENCHMARK body is handed:
// `timer.iter([] { ... })` measures the routine under --bench and runs it
// once otherwise; `timer.bytes` declares the bytes one iteration handles, for
// a throughput figure.
#pragma once

#include "runner/execution/bench.hpp"
#include "vesk_test/vesk_test.hpp"
