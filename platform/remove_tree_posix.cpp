// Removing a directory tree on POSIX as completely as the system allows, with
// few system calls: each directory is opened relative to its parent without
// following links and listed once, the entries' types come from the listing,
// and an entry that cannot be removed stops nothing else from going.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/fs.hpp"

namespace vesk_test::platform {

namespace {

struct entry {
    std::string name;
    unsigned char type = DT_UNKNOWN;
};

// The entries of an open directory, read before any of them is touched;
// what was read before a failure counts.
std::vector<entry> entries_of(int dir) {
    std::vector<entry> entries;
    alignas(dirent64) char buffer[8192];
    for (;;) {
        const ssize_t got = ::getdents64(dir, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return entries;
        }
        for (ssize_t at = 0; at < got;) {
            const auto* record = reinterpret_cast<const dirent64*>(buffer + at);
            at += record->d_reclen;
            const char* name = record->d_name;
            if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) {
                entries.push_back({name, record->d_type});
            }
        }
    }
}

// The directory `name` inside `parent`, opened only when it is a real
// directory (a link to one is not); -1 otherwise.
int open_directory_at(int parent, const char* name) {
    return ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Removes a file, a link or an empty directory.
void remove_entry_at(int parent, const char* name) {
    if (::unlinkat(parent, name, 0) != 0 && errno == EISDIR) {
        ::unlinkat(parent, name, AT_REMOVEDIR);
    }
}

// One directory being emptied: its descriptor, what is left of its entries,
// and its name in its parent.
struct level {
    int fd;
    std::vector<entry> pending;
    std::string name;
};

}  // namespace

void remove_all_quietly(std::string_view path) {
    const std::string root(path);
    const int root_fd = open_directory_at(AT_FDCWD, root.c_str());
    if (root_fd < 0) {
        if (errno == ENOTDIR || errno == ELOOP) {
            ::unlink(root.c_str());
        }
        return;
    }
    // Depth first without recursion, so that no depth can exhaust a stack;
    // each level holds one descriptor, as any walk relative to parents must.
    std::vector<level> levels;
    levels.push_back({root_fd, entries_of(root_fd), std::string()});
    while (!levels.empty()) {
        level& top = levels.back();
        if (top.pending.empty()) {
            ::close(top.fd);
            const std::string name = std::move(top.name);
            levels.pop_back();
            if (levels.empty()) {
                ::rmdir(root.c_str());
            } else {
                ::unlinkat(levels.back().fd, name.c_str(), AT_REMOVEDIR);
            }
            continue;
        }
        entry next = std::move(top.pending.back());
        top.pending.pop_back();
        const int parent = top.fd;
        if (next.type == DT_DIR || next.type == DT_UNKNOWN) {
            const int child = open_directory_at(parent, next.name.c_str());
            if (child >= 0) {
                std::vector<entry> inside = entries_of(child);
                levels.push_back({child, std::move(inside), std::move(next.name)});
                continue;
            }
        }
        remove_entry_at(parent, next.name.c_str());
    }
}

}  // namespace vesk_test::platform
