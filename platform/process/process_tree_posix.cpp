#include "platform/process/process_tree_posix.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace vesk_test::platform {

namespace {

// The most processes one tree walk collects; beyond that, the rest is left
// to the process-group signal and to the sweep of adopted processes.
constexpr std::size_t max_tree = 512;

// Text of a number, into the end of `buffer`; a pointer to its first digit.
char* decimal(unsigned long value, char* end) {
    *--end = '\0';
    do {
        *--end = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    return end;
}

// Appends `piece` at `at` within `buffer` of `size` bytes; the new end.
char* append(char* at, const char* piece, const char* limit) {
    while (*piece != '\0' && at + 1 < limit) {
        *at++ = *piece++;
    }
    *at = '\0';
    return at;
}

// "/proc/<pid>/task" or "/proc/<pid>/task/<tid>/children" into `path`.
void task_path(char (&path)[96], pid_t pid, const char* tid) {
    char digits[24];
    char* at = append(path, "/proc/", path + sizeof path);
    at = append(at, decimal(static_cast<unsigned long>(pid), digits + sizeof digits),
                path + sizeof path);
    at = append(at, "/task", path + sizeof path);
    if (tid != nullptr) {
        at = append(at, "/", path + sizeof path);
        at = append(at, tid, path + sizeof path);
        append(at, "/children", path + sizeof path);
    }
}

// Reads the blank-separated child ids in the open file and calls `visit`
// for each one.
void read_children(int fd, void (*visit)(pid_t, void*), void* context) {
    char buffer[512];
    pid_t current = 0;
    bool in_number = false;
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        for (ssize_t i = 0; i < got; ++i) {
            const char c = buffer[i];
            if (c >= '0' && c <= '9') {
                current = current * 10 + (c - '0');
                in_number = true;
            } else if (in_number) {
                visit(current, context);
                current = 0;
                in_number = false;
            }
        }
    }
    if (in_number) {
        visit(current, context);
    }
}

// Calls `visit` for each child id in the /proc children file at `path`.
void visit_children_listed_in(const char* path, void (*visit)(pid_t, void*), void* context) {
    const int children = ::open(path, O_RDONLY | O_CLOEXEC);
    if (children >= 0) {
        read_children(children, visit, context);
        ::close(children);
    }
}

// Calls `visit` for each child of each thread of `pid`; false when its
// threads cannot be listed.
bool for_each_child(pid_t pid, void (*visit)(pid_t, void*), void* context) {
    char path[96];
    task_path(path, pid, nullptr);
    const int tasks = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (tasks < 0) {
        return false;
    }
    alignas(dirent64) char entries[1024];
    for (;;) {
        const ssize_t got = ::getdents64(tasks, entries, sizeof entries);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        for (ssize_t at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
            at += entry->d_reclen;
            if (entry->d_name[0] < '0' || entry->d_name[0] > '9') {
                continue;
            }
            task_path(path, pid, entry->d_name);
            visit_children_listed_in(path, visit, context);
        }
    }
    ::close(tasks);
    return true;
}

struct tree {
    pid_t members[max_tree];
    std::size_t count = 0;
};

void stop_and_add(pid_t pid, void* context) {
    tree& found = *static_cast<tree*>(context);
    for (std::size_t i = 0; i < found.count; ++i) {
        if (found.members[i] == pid) {
            return;
        }
    }
    if (found.count < max_tree) {
        // Stopped before its children are read: from here on it can start
        // no process that the walk would miss.
        ::kill(pid, SIGSTOP);
        found.members[found.count++] = pid;
    }
}

}  // namespace

void end_process_tree(pid_t root) {
    tree found;
    stop_and_add(root, &found);
    // Breadth first over a list that grows as children are found; a second
    // pass catches a child that a process started just before it stopped.
    for (int pass = 0; pass < 2; ++pass) {
        for (std::size_t i = 0; i < found.count; ++i) {
            for_each_child(found.members[i], stop_and_add, &found);
        }
    }
    for (std::size_t i = 0; i < found.count; ++i) {
        ::kill(found.members[i], SIGKILL);
    }
}

bool for_each_own_child(void (*visit)(pid_t, void*), void* context) {
    return for_each_child(::getpid(), visit, context);
}

void for_each_child_of_thread(pid_t tid, void (*visit)(pid_t, void*), void* context) {
    char digits[24];
    char path[96];
    task_path(path, ::getpid(), decimal(static_cast<unsigned long>(tid), digits + sizeof digits));
    visit_children_listed_in(path, visit, context);
}

pid_t process_group_of(pid_t pid) {
    char path[96];
    char digits[24];
    char* at = append(path, "/proc/", path + sizeof path);
    at = append(at, decimal(static_cast<unsigned long>(pid), digits + sizeof digits),
                path + sizeof path);
    append(at, "/stat", path + sizeof path);
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    char text[512];
    ssize_t got = 0;
    do {
        got = ::read(fd, text, sizeof text - 1);
    } while (got < 0 && errno == EINTR);
    ::close(fd);
    if (got <= 0) {
        return -1;
    }
    text[got] = '\0';
    // "pid (comm) state ppid pgrp ...": the command name may hold blanks and
    // parentheses, so the fields are counted from its last ')'.
    const char* close_paren = nullptr;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == ')') {
            close_paren = p;
        }
    }
    if (close_paren == nullptr) {
        return -1;
    }
    const char* p = close_paren + 1;
    for (int field = 0; field < 3; ++field) {
        while (*p == ' ') {
            ++p;
        }
        if (field == 2) {
            break;
        }
        while (*p != ' ' && *p != '\0') {
            ++p;
        }
    }
    pid_t group = 0;
    bool any = false;
    for (; *p >= '0' && *p <= '9'; ++p) {
        group = group * 10 + (*p - '0');
        any = true;
    }
    return any ? group : -1;
}

}  // namespace vesk_test::platform
