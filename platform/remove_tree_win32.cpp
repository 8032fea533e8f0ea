// Removing a directory tree on Windows as completely as the system allows:
// read-only entries are made writable first, paths of any length and depth
// are reached through their "\\?\" form, and an entry that cannot be removed
// stops nothing else from going.
#include <windows.h>

#include <string>
#include <vector>

#include "platform/fs.hpp"
#include "platform/long_path_win32.hpp"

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

// Removes a file, a link or an empty directory, read-only or not.
void remove_entry(const std::wstring& path, DWORD attributes) {
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        const DWORD writable = attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
        ::SetFileAttributesW(path.c_str(), writable != 0 ? writable : FILE_ATTRIBUTE_NORMAL);
    }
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
    std::vector<level> levels;
    levels.push_back({entries_of(current), current.size(), attributes});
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
            levels.push_back({entries_of(current), current.size(), next.attributes});
        } else {
            remove_entry(current, next.attributes);
        }
    }
}

}  // namespace vesk_test::platform
