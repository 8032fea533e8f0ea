// What the single-threaded fork servers of case processes and of workers
// share (POSIX side only): starting one before any thread, datagrams that
// carry descriptors, hearing of their children's ends, and ending a child's
// tree.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <functional>
#include <span>
#include <string_view>

namespace vesk_test::platform {

// Forks a server that runs `serve(socket)` on its end of a SOCK_SEQPACKET
// pair and never returns; the runner's end, or -1 when it cannot be had.
// Call on the process's only thread.
int fork_server(const std::function<void(int socket)>& serve);

// Sends `bytes` as one datagram with up to two descriptors along; false when
// it could not be sent.
bool send_with_fds(int socket_fd, std::string_view bytes, const int* fds, int fd_count);

// Receives one datagram into `buffer` with up to two descriptors (close on
// exec); false at end of file.
bool receive_with_fds(int socket_fd, std::span<char> buffer, std::size_t& size,
                      std::array<int, 2>& fds, int& fd_count);

// In a server: SIGCHLD writes a byte to a pipe whose read end this returns
// (-1 when it cannot be made), for a poll loop to hear of ended children.
int watch_child_ends();

// What a server does first: it dies with the runner, leaves stops to the
// runner (which ends the server's children through it, so it must outlive
// them; Ctrl-C reaches the whole group), and hears of its children's ends.
// Returns the read end of watch_child_ends; ends the server when it cannot.
int start_serving();

// In a child the server forked: leaves the pipe and SIGCHLD's handler.
void forget_child_ends();

// Ends `pid`, its process group and every process below it.
void end_group_and_tree(pid_t pid);

// Closes `fd` when it is one.
void close_quietly(int fd);

}  // namespace vesk_test::platform
