#include "platform/files/temp_dir.hpp"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "platform/files/fs.hpp"
#include "platform/system/env.hpp"

namespace vesk_test::platform {

namespace {

constexpr std::uint32_t max_attempts = 65536;
constexpr std::string_view alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// SplitMix64: fast, non-cryptographic, good enough to spread names.
std::uint64_t next_u64(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Per-thread generator from which each creation forks its own.
std::uint64_t fork_thread_seed() {
    static std::atomic<std::uint64_t> salt{0};
    thread_local std::uint64_t state = [] {
        std::uint64_t seed = os_random_u64().value_or(0);
        seed ^=
            static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        seed ^= std::hash<std::thread::id>{}(std::this_thread::get_id());
        seed ^= salt.fetch_add(0x632BE59BD9B4E019ull);
        return seed;
    }();
    return next_u64(state);
}

// The registry of live temporary directories, process-wide by design: what
// stopping from outside needs to remove the homes of cases that are ended.
// Once `closed`, the process is ending and no directory may be added: one
// made after the last clean-up pass took its list would never be removed.
struct live_dirs {
    std::mutex lock;
    std::multiset<std::string> paths;
    bool closed = false;
};

// Told of every listing and unlisting; set in a case process only.
void (*live_observer)(bool, std::string_view) = nullptr;

live_dirs& live() {
    static live_dirs registry;
    return registry;
}

// False when the clean-up for the end of the process has begun.
bool list_live(const std::string& path) {
    const std::lock_guard guard(live().lock);
    if (live().closed) {
        return false;
    }
    live().paths.insert(path);
    if (live_observer != nullptr) {
        live_observer(true, path);
    }
    return true;
}

void unlist(const std::string& path) {
    const std::lock_guard guard(live().lock);
    const auto found = live().paths.find(path);
    if (found != live().paths.end()) {
        live().paths.erase(found);
        if (live_observer != nullptr) {
            live_observer(false, path);
        }
    }
}

// Removes the directory and takes it off the list once it is gone. One that
// stays (something still holds a file in it) stays listed, so that the
// clean-up at the end of the run, or at a stop, tries again.
void remove_and_unlist(const std::string& path) {
    remove_all_quietly(path);
    if (nothing_at(path)) {
        unlist(path);
    }
}

// Why the tree at `path` stays: walks down to the first entry that is left
// (inside the deepest directory on the way) and tries to remove that alone.
// An entry that goes this time gives nothing.
std::optional<error> why_left(const std::string& path) {
    std::error_code code;
    std::filesystem::path current = to_path(path);
    for (int depth = 0; depth < 256; ++depth) {
        std::filesystem::directory_iterator entries(current, code);
        if (code) {
            return with_path(from_error_code(code), from_path(current));
        }
        std::filesystem::path target = current;
        if (entries != std::filesystem::directory_iterator()) {
            target = entries->path();
            const bool directory = entries->is_directory(code) && !entries->is_symlink(code);
            if (directory) {
                current = target;
                continue;
            }
        }
        std::filesystem::remove(target, code);
        if (code) {
            return with_path(from_error_code(code), from_path(target));
        }
        return std::nullopt;
    }
    return error{error_kind::other, std::nullopt, "the directory tree is too deep to inspect",
                 path};
}

}  // namespace

std::vector<temp_dir_left> live_temp_dirs_left() {
    std::multiset<std::string> paths;
    {
        const std::lock_guard guard(live().lock);
        paths = live().paths;
    }
    std::vector<temp_dir_left> left;
    for (const std::string& path : paths) {
        std::optional<error> reason;
        // An entry that goes on its own may have been all that held the tree.
        for (int attempt = 0; attempt < 3 && !nothing_at(path); ++attempt) {
            reason = why_left(path);
            if (reason) {
                break;
            }
            remove_and_unlist(path);
        }
        if (nothing_at(path)) {
            unlist(path);
        } else {
            left.push_back({path, reason.value_or(error{error_kind::other, std::nullopt,
                                                        "it could not be removed", path})});
        }
    }
    return left;
}

void remove_live_temp_dirs() {
    std::multiset<std::string> paths;
    {
        const std::lock_guard guard(live().lock);
        live().closed = true;
        paths = live().paths;
    }
    for (const std::string& path : paths) {
        remove_and_unlist(path);
    }
}

void observe_live_temp_dirs(void (*observer)(bool listed, std::string_view path)) {
    live_observer = observer;
}

void list_live_temp_dir(const std::string& path) {
    const std::lock_guard guard(live().lock);
    live().paths.insert(path);
}

void unlist_live_temp_dir(const std::string& path) {
    unlist(path);
}

void remove_live_temp_dir(const std::string& path) {
    remove_and_unlist(path);
}

void prepare_live_temp_dirs() {
    (void)live();
}

namespace detail {

std::string random_dir_name(std::uint64_t& state) {
    std::string name = ".tmp";
    for (int i = 0; i < 6; ++i) {
        // Rejection sampling keeps the 62 characters exactly uniform.
        std::uint64_t draw = 0;
        const std::uint64_t limit = UINT64_MAX - UINT64_MAX % alphabet.size();
        do {
            draw = next_u64(state);
        } while (draw >= limit);
        name += alphabet[draw % alphabet.size()];
    }
    return name;
}

result<std::string> create_unique_dir(const std::string& base, std::uint64_t seed,
                                      const unique_dir_hooks& hooks) {
    std::uint64_t state = seed;
    for (std::uint32_t attempt = 0; attempt < max_attempts; ++attempt) {
        if (attempt == 3) {
            if (const auto fresh = hooks.reseed()) {
                state = *fresh;
            }
        }
        std::string path = join_path(base, random_dir_name(state));
        const result<void> made = hooks.make_dir(path);
        if (made) {
            return path;
        }
        const error_kind kind = made.err().kind;
        if (kind != error_kind::already_exists && kind != error_kind::address_in_use) {
            return with_path(made.err(), std::move(path));
        }
    }
    return error{error_kind::already_exists, std::nullopt, "too many temporary files exist", base};
}

}  // namespace detail

result<temp_dir> temp_dir::create() {
    const detail::unique_dir_hooks hooks{make_single_dir, os_random_u64};
    result<std::string> made =
        detail::create_unique_dir(system_temp_base(), fork_thread_seed(), hooks);
    if (!made) {
        return made.err();
    }
    if (!list_live(made.value())) {
        remove_all_quietly(made.value());
        return error{error_kind::interrupted, std::nullopt,
                     "the process is ending; no temporary directory is created", std::nullopt};
    }
    return temp_dir(std::move(made).value());
}

temp_dir::temp_dir(temp_dir&& other) noexcept : path_(std::move(other.path_)) {
    other.path_.clear();
}

temp_dir& temp_dir::operator=(temp_dir&& other) noexcept {
    if (this != &other) {
        if (!path_.empty()) {
            remove_and_unlist(path_);
        }
        path_ = std::move(other.path_);
        other.path_.clear();
    }
    return *this;
}

temp_dir::~temp_dir() {
    if (!path_.empty()) {
        remove_and_unlist(path_);
    }
}

}  // namespace vesk_test::platform
