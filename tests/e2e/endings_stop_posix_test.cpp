// A stop from outside while a case hangs: the stopped case is named on
// standard error and is an interrupted error in the CI document, and the run
// ends by the signal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "e2e/harness.hpp"
#include "platform/files/fs.hpp"

namespace {

std::string text_of(const std::string& path) {
    auto bytes = vesk_test::platform::read_file(path);
    return bytes ? bytes.value() : std::string();
}

TEST(Stop, NamesTheStoppedCaseAndWritesItAsInterrupted) {
    const e2e::scratch_dir dir;
    const std::string out = dir.file("out.txt");
    const std::string err = dir.file("err.txt");
    const std::string xml = dir.file("ci.xml");
    const std::string program = e2e::bin_path("endings_sample");
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("XML_OUTPUT_FILE", xml.c_str(), 1);
        const int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        const int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        ::dup2(out_fd, 1);
        ::dup2(err_fd, 2);
        ::execl(program.c_str(), program.c_str(), "--test-threads", "1", "--exact", "b_passes",
                "c_hangs", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (text_of(out).find("test c_hangs ... ") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_EQ(text_of(err),
              "test run interrupted by SIGTERM: 1 running test stopped\n    c_hangs\n");
    const std::string document = text_of(xml);
    EXPECT_NE(document.find("<testcase name=\"b_passes\" classname=\"endings_sample\""),
              std::string::npos)
        << document;
    EXPECT_NE(document.find("<error message=\"stopped by SIGTERM\" type=\"interrupted\">"),
              std::string::npos)
        << document;
    EXPECT_NE(document.find("tests=\"2\" failures=\"0\" errors=\"1\" skipped=\"0\""),
              std::string::npos)
        << document;
}

}  // namespace
