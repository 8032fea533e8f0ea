// Removing a directory tree on Windows as completely as the system allows:
// read-only entries are made writable first, long paths are reached through
// their "\\?\" form, a tree deeper than any path can name is reached by
// moving its deep parts up, and an entry that cannot be removed stops
// nothing else from going.
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/files/fs.hpp"
#include "platform/files/long_path_win32.hpp"

namespace vesk_test::platform {

namespace {

struct entry {
    std::wstring name;
    DWORD attributes = 0;
};

// A link (symbolic link or junction) is removed itself, never followed.
bool is_real_directory(DWORD attributes) {
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

class find_handle {
  public:
    explicit find_handle(HANDLE handle) : handle_(handle) {}
    find_handle(const find_handle&) = delete;
    find_handle& operator=(const find_handle&) = delete;
    ~find_handle() {
        if (valid()) {
            ::FindClose(handle_);
        }
    }
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return handle_; }

  private:
    HANDLE handle_;
};

// The entries of a directory, read before any of them is touched; none when
// it cannot be read.
std::vector<entry> entries_of(const std::wstring& directory) {
    std::vector<entry> entries;
    WIN32_FIND_DATAW data;
    const find_handle find(::FindFirstFileW((directory + L"\\*").c_str(), &data));
    if (!find.valid()) {
        return entries;
    }
    do {
        const std::wstring_view name = data.cFileName;
        if (name != L"." && name != L"..") {
            entries.push_back({std::wstring(name), data.dwFileAttributes});
        }
    } while (::FindNextFileW(find.get(), &data));
    return entries;
}

void make_writable(const std::wstring& path, DWORD attributes) {
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        const DWORD writable = attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
        ::SetFileAttributesW(path.c_str(), writable != 0 ? writable : FILE_ATTRIBUTE_NORMAL);
    }
}

// Removes a file, a link or an empty directory, read-only or not.
void remove_entry(const std::wstring& path, DWORD attributes) {
    make_writable(path, attributes);
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        ::RemoveDirectoryW(path.c_str());
    } else {
        ::DeleteFileW(path.c_str());
    }
}

// One directory being emptied: what is left of its entries, and the length
// of its path in the shared path buffer.
struct level {
    std::vector<entry> pending;
    std::size_t path_length;
    DWORD attributes;
};

// Past this length a directory is moved up before it is entered: a path
// grows by at most one name (255 characters) per level from here, and stays
// well within what the system takes (32767 characters; under Wine, 4096
// bytes of the host's UTF-8 path).
constexpr std::size_t longest_path_entered = 1024;

// Moves the directory at `path` up into `top` under a new name, which it
// returns; none when it cannot be moved. `next_name` numbers the names.
std::optional<std::wstring> move_up(const std::wstring& path, const std::wstring& top,
                                    unsigned& next_name) {
    for (unsigned attempt = 0; attempt < 1000; ++attempt) {
        std::wstring name = L".deep" + std::to_wstring(next_name++);
        if (::MoveFileExW(path.c_str(), (top + L'\\' + name).c_str(), 0)) {
            return name;
        }
        const DWORD code = ::GetLastError();
        if (code != ERROR_ALREADY_EXISTS && code != ERROR_FILE_EXISTS) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

}  // namespace

void remove_all_quietly(std::string_view path) {
    std::wstring current = win32::long_path(path);
    const DWORD attributes = ::GetFileAttributesW(current.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return;
    }
    if (!is_real_directory(attributes)) {
        remove_entry(current, attributes);
        return;
    }
    // Depth first without recursion, so that no depth can exhaust a stack.
    make_writable(current, attributes);
    std::vector<level> levels;
    levels.push_back({entries_of(current), current.size(),
                      attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY)});
    unsigned moved_up = 0;
    while (!levels.empty()) {
        level& top = levels.back();
        current.resize(top.path_length);
        if (top.pending.empty()) {
            remove_entry(current, top.attributes);
            levels.pop_back();
            continue;
        }
        const entry next = std::move(top.pending.back());
        top.pending.pop_back();
        current += L'\\';
        current += next.name;
        if (is_real_directory(next.attributes)) {
            // Too deep to go on by path: the directory goes to the top of the
            // tree, whose walk takes it up again from there.
            if (current.size() > longest_path_entered && levels.size() > 1) {
                const std::wstring top_path = current.substr(0, levels.front().path_length);
                if (std::optional<std::wstring> moved = move_up(current, top_path, moved_up)) {
                    levels.front().pending.push_back({std::move(*moved), next.attributes});
                    continue;
                }
            }
            // Writable before it is emptied: where the attribute stands for
            // the host's write permission (Wine), it keeps the entries in.
            make_writable(current, next.attributes);
            levels.push_back({entries_of(current), current.size(),
                              next.attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY)});
        } else {
            remove_entry(current, next.attributes);
        }
    }
}

}  // namespace vesk_test::platform
