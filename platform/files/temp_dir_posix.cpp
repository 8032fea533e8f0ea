#include <sys/stat.h>
#include <unistd.h>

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

}  // namespace vesk_test::platform
