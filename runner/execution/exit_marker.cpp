#include "runner/execution/exit_marker.hpp"

#include <atomic>

#include "platform/files/fs.hpp"

namespace vesk_test::runner {

namespace {

// Set on the main thread before any case thread exists; read once at the end.
std::string armed_path;
std::atomic<bool> armed{false};

}  // namespace

platform::result<void> arm_exit_marker(std::string path) {
    if (auto created = platform::write_file(path, ""); !created) {
        return created;
    }
    armed_path = std::move(path);
    armed.store(true);
    return {};
}

void clear_exit_marker() {
    if (armed.exchange(false)) {
        (void)platform::remove_file(armed_path);
    }
}

}  // namespace vesk_test::runner
