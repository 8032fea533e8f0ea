#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/files/temp_dir.hpp"
#include "platform/system/env.hpp"

namespace vesk_test::platform {

std::string system_temp_base() {
    // A path is bytes here: TMPDIR counts whether or not it is valid text.
    const char* tmpdir = std::getenv("TMPDIR");
    std::string base = tmpdir != nullptr ? tmpdir : "";
    if (base.empty()) {
        base = "/tmp";
    }
    if (base.front() != '/') {
        char cwd[PATH_MAX];
        if (getcwd(cwd, sizeof cwd) != nullptr) {
            base = join_path(cwd, base);
        }
    }
    return base;
}

result<void> make_single_dir(const std::string& path) {
    if (::mkdir(path.c_str(), 0777) != 0) {
        return last_os_error();
    }
    return {};
}

// The kernel's source, asked directly: std::random_device first probes the
// processor's features, and on a virtual machine each probe traps to the
// host (some 40 us), which every case thread making its first home paid.
std::optional<std::uint64_t> os_random_u64() {
    std::uint64_t value = 0;
    for (;;) {
        const ssize_t got = ::getrandom(&value, sizeof value, 0);
        if (got == static_cast<ssize_t>(sizeof value)) {
            return value;
        }
        if (got >= 0 || errno != EINTR) {
            return std::nullopt;
        }
    }
}

}  // namespace vesk_test::platform
