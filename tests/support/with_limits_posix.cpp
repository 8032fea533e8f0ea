// Runs a program under resource limits, for tests of what happens when a
// limit is reached:
//   with_limits [--address-space BYTES] [--file-size BYTES] [--open-files N] [--seconds N]
//               -- PROGRAM [ARGS...]
// --address-space  the most virtual memory the program may map (RLIMIT_AS)
// --file-size      the largest file it may write (RLIMIT_FSIZE); a write
//                  beyond fails with EFBIG instead of raising SIGXFSZ
// --open-files     the most file descriptors it may hold open (RLIMIT_NOFILE)
// --seconds        after this long the program is killed by SIGALRM, so a
//                  hang ends as death by that signal (exit code 142)
// The limits hold for the program's own children too. Exit code 127 when the
// program cannot start, 2 for a bad command line.
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool set_limit(int resource, const char* value) {
    char* end = nullptr;
    const unsigned long long bytes = std::strtoull(value, &end, 10);
    if (end == value || *end != '\0') {
        return false;
    }
    const rlimit limit{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
    return setrlimit(resource, &limit) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    int i = 1;
    for (; i + 1 < argc && std::strcmp(argv[i], "--") != 0; i += 2) {
        const std::string option = argv[i];
        bool ok = false;
        if (option == "--address-space") {
            ok = set_limit(RLIMIT_AS, argv[i + 1]);
        } else if (option == "--file-size") {
            ok = set_limit(RLIMIT_FSIZE, argv[i + 1]);
            std::signal(SIGXFSZ, SIG_IGN);
        } else if (option == "--open-files") {
            ok = set_limit(RLIMIT_NOFILE, argv[i + 1]);
        } else if (option == "--seconds") {
            alarm(static_cast<unsigned>(std::atoi(argv[i + 1])));
            ok = true;
        }
        if (!ok) {
            std::fprintf(stderr, "with_limits: cannot apply %s %s\n", argv[i], argv[i + 1]);
            return 2;
        }
    }
    if (i + 1 >= argc) {
        std::fprintf(stderr, "with_limits: no program after --\n");
        return 2;
    }
    execv(argv[i + 1], argv + i + 1);
    std::fprintf(stderr, "with_limits: cannot run %s: %s\n", argv[i + 1], std::strerror(errno));
    return 127;
}
