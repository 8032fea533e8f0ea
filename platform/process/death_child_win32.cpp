#include "platform/process/death_child.hpp"

namespace vesk_test::platform {

result<child_ending> run_in_child(void (*)(void*), void*) {
    return error{error_kind::unsupported, std::nullopt,
                 "death checks are not available on Windows yet", std::nullopt};
}

}  // namespace vesk_test::platform
