#include "platform/process/process.hpp"

namespace vesk_test::platform {

// Windows has no re-parenting: what a child started belongs to its job,
// which ends it.
void adopt_orphans() {}

void end_adopted_processes() {}

void reap_ended_orphans() {}

}  // namespace vesk_test::platform
