// What a single-threaded server that forks processes for the runner needs
// (POSIX side only): hearing of its children's ends, leaving stops to the
// runner, and ending a child's tree.
#pragma once

#include <sys/types.h>

namespace vesk_test::platform {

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
