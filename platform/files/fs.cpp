/*
 * Converts between UTF-8 text and filesystem paths, and builds whole-file replacement and touching
 * on top of the simpler file calls. Replacement writes a temporary first and renames it only once
 * the write has succeeded, so a failed write leaves the target as it was.
 */
#include "platform/files/fs.hpp"

#include <chrono>

#include "platform/files/temp_dir.hpp"
#include "platform/system/env.hpp"

namespace vesk_test::platform {

std::filesystem::path to_path(std::string_view utf8) {
    return std::filesystem::path(
        std::u8string_view(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

std::string from_path(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

result<void> replace_file(std::string_view path, std::string_view bytes) {
    // When the system gives no random number, the clock alone still varies the name.
    std::uint64_t state =
        os_random_u64().value_or(0) ^
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    // ".tmp" and 6 random characters, whatever the target's name: a name
    // near the system's length limit still leaves room for it.
    const std::string temporary = join_path(parent_path(path), detail::random_dir_name(state));
    if (auto written = write_file(temporary, bytes); !written) {
        (void)remove_file(temporary);
        // The caller never saw the temporary's name, so the error's path is changed to the target.
        return with_path(written.err(), std::string(path));
    }
    if (auto renamed = rename_replacing(temporary, path); !renamed) {
        (void)remove_file(temporary);
        return with_path(renamed.err(), std::string(path));
    }
    return {};
}

result<void> touch_file(std::string_view path) {
    std::error_code code;
    const std::filesystem::path file = to_path(path);
    if (!std::filesystem::exists(file, code)) {
        return write_file(path, "");
    }
    // Only the time changes here; the contents of an existing file stay.
    std::filesystem::last_write_time(file, std::filesystem::file_time_type::clock::now(), code);
    if (code) {
        return with_path(from_error_code(code), std::string(path));
    }
    return {};
}

}  // namespace vesk_test::platform
