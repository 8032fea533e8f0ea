// Runs a command several times and prints its best wall time, best CPU time
// (user + system, its waited-for descendants included) and median peak
// resident set size, as "<wall ms> <cpu ms> <peak KiB>". Best, not median:
// on a shared machine other work only ever adds time, and a burst of it
// during half the runs would otherwise decide the figure.
//   bench_measure RUNS OUTPUT_FILE [--status N] COMMAND [ARG...]
// Standard output and standard error of the command go to OUTPUT_FILE, which
// is truncated for each run. A run that does not exit with status 0 (or N,
// for a benchmark whose cases fail on purpose) fails the measurement, so a
// broken benchmark never passes as a fast one.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace {

// The exit status a run must end with.
int expected_status = 0;

struct sample {
    double wall_ms = 0;
    double cpu_ms = 0;
    double peak_kib = 0;
};

double ms(const timeval& t) {
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
}

bool run_once(const char* output, char** command, sample& out) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0) {
        std::perror("bench_measure: fork");
        return false;
    }
    if (pid == 0) {
        const int fd = open(output, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || dup2(fd, 1) < 0 || dup2(fd, 2) < 0) {
            _exit(126);
        }
        close(fd);
        execvp(command[0], command);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) < 0) {
        std::perror("bench_measure: wait4");
        return false;
    }
    const auto end = std::chrono::steady_clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != expected_status) {
        std::fprintf(stderr, "bench_measure: %s ended with status %d (output in %s)\n", command[0],
                     WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), output);
        return false;
    }
    out.wall_ms = std::chrono::duration<double, std::milli>(end - start).count();
    out.cpu_ms = ms(usage.ru_utime) + ms(usage.ru_stime);
    out.peak_kib = static_cast<double>(usage.ru_maxrss);
    return true;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr,
                     "usage: bench_measure RUNS OUTPUT_FILE [--status N] COMMAND [ARG...]\n");
        return 2;
    }
    char** command = argv + 3;
    if (std::string_view(command[0]) == "--status" && argc >= 6) {
        expected_status = std::atoi(command[1]);
        command += 2;
    }
    const int runs = std::max(1, std::atoi(argv[1]));
    std::vector<double> wall, cpu, peak;
    for (int i = 0; i < runs; ++i) {
        sample s;
        if (!run_once(argv[2], command, s)) {
            return 1;
        }
        wall.push_back(s.wall_ms);
        cpu.push_back(s.cpu_ms);
        peak.push_back(s.peak_kib);
    }
    std::printf("%.3f %.3f %.0f\n", *std::min_element(wall.begin(), wall.end()),
                *std::min_element(cpu.begin(), cpu.end()), median(peak));
    return 0;
}
