#pragma once
#include "vesk_test/vesk_test.hpp"
