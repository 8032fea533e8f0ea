// The floor of the intake run: the same three vesk invocations, started at
// once with posix_spawn and waited for, without a runner, threads, pipes or
// home preparation. Homes are prepared beforehand by bench/run.
//   bench_floor VESK HOME_STDIN HOME_FILE HOME_POSITIONAL
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "vesk_environment.hpp"

namespace {

using bench::environment_for;
using bench::pointers;

struct invocation {
    std::string home;
    std::vector<std::string> args;
    // Read as standard input; /dev/null for the cases that pass no input.
    std::string input_path;
};

pid_t start(const std::string& vesk, invocation& call) {
    std::vector<std::string> argv_texts{vesk};
    argv_texts.insert(argv_texts.end(), call.args.begin(), call.args.end());
    std::vector<std::string> env_texts = environment_for(call.home);
    auto argv = pointers(argv_texts);
    auto envp = pointers(env_texts);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, call.input_path.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, vesk.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return failed == 0 ? pid : -1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: bench_floor VESK HOME_STDIN HOME_FILE HOME_POSITIONAL\n");
        return 2;
    }
    const std::string vesk = argv[1];
    std::vector<invocation> calls{
        {argv[2], {"new-alarm", "test-id", "+1h"}, std::string(argv[2]) + "/input.txt"},
        {argv[3],
         {"new-alarm", "test-id", "+1h", "--message-file", std::string(argv[3]) + "/msg.txt"},
         "/dev/null"},
        {argv[4],
         {"new-alarm", "test-id", "+1h", "--", "C:/Program Files/Git/zub-plan-phase 19"},
         "/dev/null"},
    };
    std::vector<pid_t> children;
    for (invocation& call : calls) {
        children.push_back(start(vesk, call));
    }
    // The same judgement as the cases: two accepted, the mangled body rejected.
    const int expected[] = {0, 0, 2};
    int status_mismatches = 0;
    for (std::size_t i = 0; i < children.size(); ++i) {
        int status = 0;
        if (children[i] < 0 || waitpid(children[i], &status, 0) < 0 || !WIFEXITED(status) ||
            WEXITSTATUS(status) != expected[i]) {
            ++status_mismatches;
        }
    }
    return status_mismatches == 0 ? 0 : 1;
}
