/*
 * Turns a failed platform read into empty text, so callers can poll.
 */
#include "e2e/worker_mode.hpp"

#include "platform/files/fs.hpp"

namespace e2e {

std::string run_file_text(const std::string& path) {
    auto bytes = vesk_test::platform::read_file(path);
    return bytes ? bytes.value() : std::string();
}

}  // namespace e2e
