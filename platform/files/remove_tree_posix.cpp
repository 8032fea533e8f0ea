// Removing a directory tree on POSIX as completely as the system allows, with
// few system calls: each directory is opened relative to its parent without
// following links and listed once, the entries' types come from the listing,
// and an entry that cannot be removed stops nothing else from going.
//
// Depth costs no descriptors: only the root and a window of the deepest
// levels stay open; a level whose descriptor was let go is opened again by
// name from its nearest open ancestor when the walk climbs back to it. A
// directory its owner may not change or list (read-only, mode 0300) is given
// back write, list and search permission for its owner before the step that
// failed is tried again, as a recursive removal from a shell would need.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/files/fs.hpp"

namespace vesk_test::platform {

namespace {

// Levels below the root that keep their descriptor while the walk is below
// them; the rest are opened again when needed.
constexpr std::size_t open_window = 16;

constexpr mode_t owner_all = S_IRWXU;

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

bool denied(int error) {
    return error == EACCES || error == EPERM;
}

bool out_of_descriptors(int error) {
    return error == EMFILE || error == ENFILE;
}

// One directory being emptied: its descriptor (-1 while let go), what is
// left of its entries, its name in its parent, and whether its permissions
// were already opened up.
struct level {
    int fd = -1;
    std::vector<entry> pending;
    std::string name;
    bool opened_up = false;
};

class tree_walk {
  public:
    explicit tree_walk(int root_fd) {
        levels_.push_back({root_fd, entries_of(root_fd), {}, false});
    }
    tree_walk(const tree_walk&) = delete;
    tree_walk& operator=(const tree_walk&) = delete;
    ~tree_walk() {
        for (level& each : levels_) {
            if (each.fd >= 0) {
                ::close(each.fd);
            }
        }
    }

    // Empties the root; the caller removes the root itself.
    void run() {
        while (!levels_.empty()) {
            if (levels_.back().pending.empty()) {
                climb();
                continue;
            }
            entry next = std::move(levels_.back().pending.back());
            levels_.back().pending.pop_back();
            if ((next.type == DT_DIR || next.type == DT_UNKNOWN) && descend(next.name)) {
                continue;
            }
            remove_in_top(next.name.c_str(), 0);
        }
    }

  private:
    level& top() { return levels_.back(); }

    // Gives the directory's owner every permission on it, once per level.
    void open_up(level& dir) {
        if (!dir.opened_up && dir.fd >= 0) {
            dir.opened_up = true;
            ::fchmod(dir.fd, owner_all);
        }
    }

    // Removes `name` from the top directory (`flags` as unlinkat takes them),
    // opening the directory up once when permission is refused.
    void remove_in_top(const char* name, int flags) {
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (::unlinkat(top().fd, name, flags) == 0) {
                return;
            }
            if (errno == EISDIR && flags == 0) {
                flags = AT_REMOVEDIR;
                --attempt;
                continue;
            }
            if (!denied(errno) || top().opened_up) {
                return;
            }
            open_up(top());
        }
    }

    // Lets go of the descriptor of the shallowest level below the root that
    // still holds one, other than level `keep`; false when there is none.
    bool release_one(std::size_t keep) {
        for (std::size_t i = 1; i < levels_.size(); ++i) {
            if (i != keep && levels_[i].fd >= 0) {
                ::close(levels_[i].fd);
                levels_[i].fd = -1;
                return true;
            }
        }
        return false;
    }

    // Opens the directory `name` inside level `parent` without following a
    // link, letting go of other descriptors when the process has none left;
    // -1 with errno set when it cannot.
    int open_in(std::size_t parent, const char* name) {
        for (;;) {
            const int fd =
                ::openat(levels_[parent].fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd >= 0 || !out_of_descriptors(errno) || !release_one(parent)) {
                return fd;
            }
        }
    }

    // Keeps only the deepest levels down to `deepest` open.
    void trim_window(std::size_t deepest) {
        if (deepest > open_window && levels_[deepest - open_window].fd >= 0) {
            ::close(levels_[deepest - open_window].fd);
            levels_[deepest - open_window].fd = -1;
        }
    }

    // Enters the directory `name` of the top level; false when it is not a
    // directory one can enter (a link to one is not).
    bool descend(const std::string& name) {
        const std::size_t parent = levels_.size() - 1;
        int fd = open_in(parent, name.c_str());
        if (fd < 0 && denied(errno)) {
            // The parent may refuse search, or the directory itself reading:
            // open both up and try once more. The directory's mode is changed
            // only when it is not a link.
            open_up(top());
            ::fchmodat(top().fd, name.c_str(), owner_all, AT_SYMLINK_NOFOLLOW);
            fd = open_in(parent, name.c_str());
        }
        if (fd < 0) {
            return false;
        }
        levels_.push_back({fd, entries_of(fd), name, false});
        trim_window(levels_.size() - 1);
        return true;
    }

    // Leaves the emptied top level: closes it, makes sure its parent is
    // open again, and removes it from there.
    void climb() {
        level done = std::move(levels_.back());
        levels_.pop_back();
        if (done.fd >= 0) {
            ::close(done.fd);
        }
        if (levels_.empty()) {
            return;
        }
        if (top().fd < 0 && !reopen_top()) {
            return;
        }
        remove_in_top(done.name.c_str(), AT_REMOVEDIR);
    }

    // Opens the levels from the deepest open one down to the top again, by
    // name and without following links, keeping only the deepest of them
    // open. A level that is no longer there is dropped with everything below
    // it; false when the top was dropped.
    bool reopen_top() {
        std::size_t open = levels_.size() - 1;
        while (levels_[open].fd < 0) {
            --open;  // the root always holds its descriptor
        }
        for (std::size_t i = open + 1; i < levels_.size(); ++i) {
            const int fd = open_in(i - 1, levels_[i].name.c_str());
            if (fd < 0) {
                while (levels_.size() > i) {
                    if (levels_.back().fd >= 0) {
                        ::close(levels_.back().fd);
                    }
                    levels_.pop_back();
                }
                return false;
            }
            levels_[i].fd = fd;
            trim_window(i);
        }
        return true;
    }

    // Depth first without recursion, so that no depth can exhaust a stack.
    std::vector<level> levels_;
};

}  // namespace

void remove_all_quietly(std::string_view path) {
    const std::string root(path);
    int root_fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (root_fd < 0 && errno == EACCES) {
        ::fchmodat(AT_FDCWD, root.c_str(), owner_all, AT_SYMLINK_NOFOLLOW);
        root_fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (root_fd < 0) {
        if (errno == ENOTDIR || errno == ELOOP) {
            ::unlink(root.c_str());
        }
        return;
    }
    {
        tree_walk walk(root_fd);
        walk.run();
    }
    ::rmdir(root.c_str());
}

}  // namespace vesk_test::platform
