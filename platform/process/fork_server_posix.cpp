#include "platform/process/fork_server_posix.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/process/process_tree_posix.hpp"
#include "platform/system/process_end.hpp"

namespace vesk_test::platform {

namespace {

int child_end_pipe[2] = {-1, -1};

void on_sigchld(int) {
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

int fork_server(const std::function<void(int socket)>& serve) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
        return -1;
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        close_quietly(pair[0]);
        close_quietly(pair[1]);
        return -1;
    }
    if (pid == 0) {
        close_quietly(pair[0]);
        serve(pair[1]);
        _exit(0);
    }
    close_quietly(pair[1]);
    return pair[0];
}

bool send_with_fds(int socket_fd, std::string_view bytes, const int* fds, int fd_count) {
    iovec io{const_cast<char*>(bytes.data()), bytes.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 2)] = {};
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    if (fd_count > 0) {
        message.msg_control = control;
        message.msg_controllen = CMSG_SPACE(sizeof(int) * static_cast<std::size_t>(fd_count));
        cmsghdr* c = CMSG_FIRSTHDR(&message);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int) * static_cast<std::size_t>(fd_count));
        std::memcpy(CMSG_DATA(c), fds, sizeof(int) * static_cast<std::size_t>(fd_count));
    }
    ssize_t sent = 0;
    do {
        sent = ::sendmsg(socket_fd, &message, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return sent == static_cast<ssize_t>(bytes.size());
}

bool receive_with_fds(int socket_fd, std::span<char> buffer, std::size_t& size,
                      std::array<int, 2>& fds, int& fd_count) {
    iovec io{buffer.data(), buffer.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 2)];
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t got = 0;
    do {
        got = ::recvmsg(socket_fd, &message, MSG_CMSG_CLOEXEC);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
        return false;
    }
    size = static_cast<std::size_t>(got);
    fd_count = 0;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) {
            const std::size_t n = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (std::size_t i = 0; i < n && fd_count < 2; ++i) {
                std::memcpy(&fds[static_cast<std::size_t>(fd_count++)],
                            CMSG_DATA(c) + i * sizeof(int), sizeof(int));
            }
        }
    }
    return true;
}

int watch_child_ends() {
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
    close_quietly(child_end_pipe[0]);
    close_quietly(child_end_pipe[1]);
    child_end_pipe[0] = child_end_pipe[1] = -1;
}

void end_group_and_tree(pid_t pid) {
    (void)::kill(-pid, SIGKILL);
    end_process_tree(pid);
}

}  // namespace vesk_test::platform
