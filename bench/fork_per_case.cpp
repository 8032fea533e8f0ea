// The floor of isolation mode: what any runner pays that runs each trivial
// case in a process of its own. For each of N cases it forks a child, at most
// T at once; the child writes a one-byte result to a pipe and exits; the
// parent reads the byte and reaps the child. With KIB, the parent first fills
// that much memory of its own, as a runner's fork server holds its case table
// and start-up state: it shows what the size of the forked process costs.
//   bench_fork_per_case N T [KIB]
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: bench_fork_per_case N T [KIB]\n");
        return 2;
    }
    const long cases = std::atol(argv[1]);
    const long at_once = std::atol(argv[2]);
    const std::size_t held = argc == 4 ? static_cast<std::size_t>(std::atol(argv[3])) * 1024 : 0;
    // Written, so that each page is the process's own and each fork copies it.
    std::vector<char> memory(held, 'm');
    std::map<pid_t, int> running;
    long started = 0;
    long passed = 0;
    while (started < cases || !running.empty()) {
        while (started < cases && static_cast<long>(running.size()) < at_once) {
            int result[2];
            if (::pipe(result) != 0) {
                return 1;
            }
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::close(result[0]);
                const char ok = 'o';
                (void)!::write(result[1], &ok, 1);
                ::_exit(0);
            }
            ::close(result[1]);
            running.emplace(pid, result[0]);
            ++started;
        }
        int status = 0;
        const pid_t ended = ::waitpid(-1, &status, 0);
        const auto found = running.find(ended);
        if (found == running.end()) {
            continue;
        }
        char byte = 0;
        if (::read(found->second, &byte, 1) == 1 && byte == 'o') {
            ++passed;
        }
        ::close(found->second);
        running.erase(found);
    }
    std::printf("%ld passed (%zu bytes held)\n", passed, memory.size());
    return passed == cases ? 0 : 1;
}
