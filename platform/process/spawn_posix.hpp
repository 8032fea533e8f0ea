// Starting a child process on POSIX, and the registry of running children
// through which they are ended from outside (POSIX side only).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>

#include "platform/process/process.hpp"

namespace vesk_test::platform {

// Starts `cmd` with `in`, `out` and `err` as its standard streams, in a
// process group of its own (so that its whole tree can be signalled), with
// every signal at its default and none blocked, and with SIGKILL as its
// parent-death signal. The death signal follows the thread that starts the
// child: call this on the thread that waits for it. The program is looked up
// in PATH when its name has no slash.
result<pid_t> spawn_child(const command& cmd, int in, int out, int err);

// A started child, listed in the registry of running children while it
// lives: end_all_children() signals its process group.
class running_child {
  public:
    explicit running_child(pid_t pid);
    ~running_child();
    running_child(const running_child&) = delete;
    running_child& operator=(const running_child&) = delete;

    // Ends the child, its process group and every process below it
    // (end_child_tree); every later wait for it is bounded.
    void end_tree();

    // Whether the child has exited (it is not reaped: its id stays ours).
    bool has_exited() const;

    // Whether the child has exited and nothing it started is left: no other
    // process in its process group, and no process re-parented to this one
    // from outside this process's own process group. Only known once this
    // process adopts orphans (adopt_orphans): false before.
    bool tree_gone() const;

    // Waits for the child to end (its tree is ended first when it is still
    // running at `limit`; a limit beyond the clock is none), ends what it
    // left running in its process group, takes it out of the registry and
    // reaps it. The exit code (128 + signal number for a signal, which
    // `signal` names; 0 when it exited), and whether the limit was hit. Once the tree was ended the wait is
    // bounded: a child that still has not ended is given up on unreaped.
    struct ending {
        std::uint32_t exit_code = 0;
        int signal = 0;
        bool timed_out = false;
    };
    result<ending> wait(std::optional<std::chrono::milliseconds> limit);

  private:
    // Sets this child's registry slot to `to`, once no stop signals it.
    void move_slot(pid_t to);
    void leave_registry();
    pid_t pid_;
    int slot_ = -1;
    bool ended_ = false;
};

}  // namespace vesk_test::platform
