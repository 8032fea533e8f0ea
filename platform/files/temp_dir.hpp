// Uniquely named temporary directories, removed with their contents on release.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system/result.hpp"

namespace vesk_test::platform {

// A directory ".tmp" + 6 random characters under the system temporary
// directory, owned by this object and removed when it dies; what cannot be
// removed then is tried again by remove_live_temp_dirs().
class temp_dir {
public:
    static result<temp_dir> create();

    temp_dir(temp_dir&& other) noexcept;
    temp_dir& operator=(temp_dir&& other) noexcept;
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;
    ~temp_dir();

    // Absolute path of the directory, with the platform's separators.
    const std::string& path() const { return path_; }

private:
    explicit temp_dir(std::string path) : path_(std::move(path)) {}
    std::string path_;
};

// Removes every temporary directory that is still listed: those whose
// owners cannot unwind any more (the process is about to end), and those
// whose owners could not remove them (something still held a file in one).
// Each directory is listed from its creation until it is gone. From the
// first call on no directory is created any more: the process is ending,
// and one made later would never be removed.
void remove_live_temp_dirs();

// A temporary directory that is still there after remove_live_temp_dirs,
// and why: the first entry in it that stays, with the error its removal gives.
struct temp_dir_left {
    std::string path;
    error reason;
};

// The directories that remove_live_temp_dirs could not remove, each tried
// once more on the way; empty when every one is gone.
std::vector<temp_dir_left> live_temp_dirs_left();

// Calls `observer` each time a temporary directory is listed (`listed`
// true) or taken off the list: a case process tells the runner, which
// removes what the case leaves when it ends. Set once, on the only thread.
void observe_live_temp_dirs(void (*observer)(bool listed, std::string_view path));

// Lists a directory that another process made and may leave behind.
void list_live_temp_dir(const std::string& path);
// Takes such a directory off the list: its maker removed it.
void unlist_live_temp_dir(const std::string& path);
// Removes such a directory and takes it off the list once it is gone.
void remove_live_temp_dir(const std::string& path);

// Makes the registry of live temporary directories now, without closing it:
// a process-wide static made before an exit handler is registered is still
// there when that handler runs.
void prepare_live_temp_dirs();

// The system temporary directory made absolute: $TMPDIR (when set and not
// empty) or /tmp on POSIX, the temporary-path query on Windows.
std::string system_temp_base();

// Creates one directory, not recursively, with default permissions.
result<void> make_single_dir(const std::string& path);

// One 64-bit random value from the OS random source, when it answers.
std::optional<std::uint64_t> os_random_u64();

namespace detail {

// The retry loop behind temp_dir::create, with its side effects passed in so
// that tests can drive it: tries up to 65536 names, reseeding the generator
// from `reseed` just before the fourth attempt.
struct unique_dir_hooks {
    std::function<result<void>(const std::string&)> make_dir;
    std::function<std::optional<std::uint64_t>()> reseed;
};
result<std::string> create_unique_dir(const std::string& base, std::uint64_t seed,
                                      const unique_dir_hooks& hooks);

// ".tmp" + 6 characters drawn uniformly from A-Z, a-z, 0-9, advancing `state`.
std::string random_dir_name(std::uint64_t& state);

}  // namespace detail

}  // namespace vesk_test::platform
