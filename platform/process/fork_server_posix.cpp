/*
 * Turns SIGCHLD into bytes on a pipe, so that a server can wait for ended children by reading a
 * descriptor. The handler, the setup and the forked child's cleanup share one static pair of pipe
 * ends.
 */
#include "platform/process/fork_server_posix.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

#include "platform/process/process_tree_posix.hpp"
#include "platform/system/process_end.hpp"

namespace vesk_test::platform {

namespace {

int child_end_pipe[2] = {-1, -1};

void on_sigchld(int) {
    // The interrupted code may be about to look at errno, which write can change.
    const int saved = errno;
    const char byte = 0;
    (void)!::write(child_end_pipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

void close_quietly(int fd) {
    if (fd >= 0) {
        (void)::close(fd);
    }
}

int watch_child_ends() {
    // Non-blocking, so a full pipe makes the handler's write fail instead of hanging the server.
    if (::pipe2(child_end_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return -1;
    }
    struct sigaction action {};
    action.sa_handler = on_sigchld;
    action.sa_flags = SA_RESTART | SA_NOCLDSTOP;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(SIGCHLD, &action, nullptr);
    return child_end_pipe[0];
}

int start_serving() {
    (void)::prctl(PR_SET_PDEATHSIG, SIGKILL);
    for (const int stop_signal : {SIGINT, SIGTERM, SIGHUP}) {
        ::signal(stop_signal, SIG_IGN);
    }
    const int child_ends = watch_child_ends();
    if (child_ends < 0) {
        end_at_once(1);
    }
    return child_ends;
}

void forget_child_ends() {
    ::signal(SIGCHLD, SIG_DFL);
    // SIGCHLD is back to its default by now, so no late signal writes to a closed or reused
    // descriptor.
    close_quietly(child_end_pipe[0]);
    close_quietly(child_end_pipe[1]);
    child_end_pipe[0] = child_end_pipe[1] = -1;
}

void end_group_and_tree(pid_t pid) {
    (void)::kill(-pid, SIGKILL);
    end_process_tree(pid);
}

}  // namespace vesk_test::platform
