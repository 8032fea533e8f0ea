// Isolated homes go whatever a tool leaves in them on POSIX: trees deeper
// than the descriptors the runner may hold, and directories that their owner
// can neither change nor list (root passes every permission check, so that
// part runs as an unprivileged user).
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>

#include "e2e/harness.hpp"

namespace {

const std::string passing_stderr = "NEW-ALARM-SCHEDULED\\n";

struct deep_case {
    const char* name;
    const char* open_files;
    e2e::env_list behaviour;
};

class DeepHomes : public testing::TestWithParam<deep_case> {};

// The walk holds no descriptor per level: a home deeper than the process's
// descriptor limit still goes, and the cases pass.
TEST_P(DeepHomes, AreRemovedWhateverTheDescriptorLimit) {
    const e2e::scratch_dir base;
    e2e::env_list env = GetParam().behaviour;
    env.emplace_back("TMPDIR", base.path());
    env.emplace_back("VESK_BIN_EXE_vesk", e2e::bin_path("fake_vesk"));
    env.emplace_back("FAKE_VESK_STDERR", passing_stderr);
    const auto result = e2e::run("with_limits",
                                 {"--open-files", GetParam().open_files, "--seconds", "120", "--",
                                  e2e::bin_path("new_alarm_intake"), "--exact",
                                  "stdin_body_accepted", "--test-threads", "1"},
                                 env);
    EXPECT_EQ(result.code, 0u) << result.out << result.err;
    EXPECT_EQ(e2e::leftover_homes(base.path()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Trees, DeepHomes,
    testing::Values(deep_case{"litter_under_128_descriptors", "128", {{"FAKE_VESK_LITTER", "1"}}},
                    deep_case{
                        "deeper_than_1024_descriptors", "1024", {{"FAKE_VESK_DEEP_TREE", "1100"}}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// The user `nobody`: an account without privileges on every common system.
constexpr uid_t unprivileged_id = 65534;

// Runs the intake with `env` added, as an unprivileged user when this
// process is root; the exit status, or nullopt when privileges cannot be
// dropped.
std::optional<int> run_unprivileged(const e2e::env_list& env,
                                    const std::vector<std::string>& args) {
    const std::string program = e2e::bin_path("new_alarm_intake");
    std::vector<std::string> texts{program};
    texts.insert(texts.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& text : texts) {
        argv.push_back(text.data());
    }
    argv.push_back(nullptr);
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        return std::nullopt;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        int failed = 0;
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(unprivileged_id) != 0 ||
                                 ::setuid(unprivileged_id) != 0)) {
            failed = 1;
        }
        for (const auto& [name, value] : env) {
            ::setenv(name.c_str(), value.c_str(), 1);
        }
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        if (failed == 0) {
            ::execv(program.c_str(), argv.data());
            failed = 2;
        }
        (void)!::write(report[1], &failed, sizeof failed);
        ::_exit(127);
    }
    ::close(report[1]);
    int failed = 0;
    const bool reported = ::read(report[0], &failed, sizeof failed) == sizeof failed;
    ::close(report[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (reported) {
        return std::nullopt;
    }
    return status;
}

// A tool that makes its module cache read-only throughout (as `chmod -R
// a-w` does) and leaves directories at mode 0300 and 0000: the case passes
// and the home goes.
TEST(LockedHomes, AreRemovedForAnUnprivilegedRunner) {
    const e2e::scratch_dir base;
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(base.path().c_str(), unprivileged_id, unprivileged_id), 0);
    }
    const std::optional<int> status =
        run_unprivileged({{"TMPDIR", base.path()},
                          {"VESK_BIN_EXE_vesk", e2e::bin_path("fake_vesk")},
                          {"FAKE_VESK_LOCKED_TREE", "1"},
                          {"FAKE_VESK_STDERR", passing_stderr}},
                         {"--exact", "stdin_body_accepted"});
    if (!status) {
        GTEST_SKIP() << "cannot run as an unprivileged user, and root passes every permission "
                        "check: the test would show nothing";
    }
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    EXPECT_EQ(e2e::leftover_homes(base.path()), std::vector<std::string>{});
}

}  // namespace

namespace {

// Clears the immutable flag of `file`, so that it can be removed.
void unlock(const std::string& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    int flags = 0;
    if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
        flags &= ~FS_IMMUTABLE_FL;
        (void)::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    if (fd >= 0) {
        ::close(fd);
    }
}

// A home that cannot be removed is named at the end of the run, with the
// entry that stays and why.
TEST(HomesLeft, AreNamedOnStandardErrorAtTheEndOfTheRun) {
    const e2e::scratch_dir base;
    const auto result =
        e2e::run("exit_sample", {"--ignored", "--exact", "--nocapture", "leaves_locked_home"},
                 {{"TMPDIR", base.path()}});
    const std::vector<std::string> left = e2e::leftover_homes(base.path());
    for (const std::string& home : left) {
        unlock(base.path() + "/" + home + "/locked");
    }
    if (result.out.find("no immutable flag here\n") != std::string::npos) {
        GTEST_SKIP() << "the file system of the temporary directory has no immutable flag";
    }
    EXPECT_EQ(result.code, 0u) << result.out << result.err;
    ASSERT_EQ(left.size(), 1u);
    const std::string home = base.path() + "/" + left[0];
    EXPECT_EQ(result.err, "warning: the temporary directory \"" + home +
                              "\" could not be removed: PermissionDenied: Operation not permitted "
                              "(os error 1) at path \"" +
                              home + "/locked\"\n");
}

}  // namespace
