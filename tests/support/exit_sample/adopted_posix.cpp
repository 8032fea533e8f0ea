// A case that runs a tool many times, each leaving a short-lived helper in a
// session of its own (re-parented to the runner when the tool ends), beside
// children of its own that it waits for late. Ignored, so that only runs
// that ask for it (`--ignored --exact reaps_adopted_helpers`) see it.
#include <dirent.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <vesk_test/programs.hpp>
#include <vesk_test/vesk_test.hpp>

namespace {

std::string file_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// How many children of this process (of any of its threads) are zombies.
int zombie_children() {
    int zombies = 0;
    DIR* tasks = ::opendir("/proc/self/task");
    if (tasks == nullptr) {
        return -1;
    }
    while (const dirent* task = ::readdir(tasks)) {
        std::istringstream children(
            file_text(std::string("/proc/self/task/") + task->d_name + "/children"));
        for (long pid = 0; children >> pid;) {
            const std::string stat = file_text("/proc/" + std::to_string(pid) + "/stat");
            const auto close = stat.rfind(')');
            zombies += close != std::string::npos && stat.compare(close + 2, 1, "Z") == 0;
        }
    }
    ::closedir(tasks);
    return zombies;
}

}  // namespace

VESK_TEST(reaps_adopted_helpers, vesk_test::ignored("run by the reaping tests")) {
    const char* fake = std::getenv("SAMPLE_FAKE_VESK");
    VESK_CHECK(fake != nullptr);
    // Children of the case's own, in the run's process group, waited for
    // only after the sweeps have had time to run.
    FILE* own_pipe = ::popen("exit 0", "r");
    VESK_CHECK(own_pipe != nullptr);
    const pid_t own_fork = ::fork();
    if (own_fork == 0) {
        ::_exit(3);
    }
    vesk_test::command cmd;
    cmd.program = fake;
    cmd.env("FAKE_VESK_SESSION_HELPER_MS", "1");
    for (int i = 0; i < 40; ++i) {
        VESK_CHECK(vesk_test::run(cmd).exit_code == 0u);
    }
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (zombie_children() > 2 && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Left: at most the two the case has not waited for yet.
    VESK_EXPECT(zombie_children() <= 2);
    int status = 0;
    VESK_EXPECT(::waitpid(own_fork, &status, 0) == own_fork);
    VESK_EXPECT(WIFEXITED(status) && WEXITSTATUS(status) == 3);
    VESK_EXPECT(::pclose(own_pipe) == 0);
}
