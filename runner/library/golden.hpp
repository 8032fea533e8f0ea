// The golden directory given at build time by the CMake function
// vesk_test_golden_dir(<target> <dir>), which adds to the target a source
// file holding one of these registrations.
#pragma once

namespace vesk_test::detail {

struct golden_dir_registration {
    explicit golden_dir_registration(const char* directory);
};

}  // namespace vesk_test::detail
