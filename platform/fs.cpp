/*
 * Converts paths to and from UTF-8 text through char8_t, whatever the platform's narrow encoding.
 */
#include "platform/fs.hpp"

namespace platform {

std::filesystem::path to_path(std::string_view utf8) {
    return std::filesystem::path(
        std::u8string_view(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

std::string from_path(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    // Copied element by element, since a u8string does not convert to std::string.
    return std::string(text.begin(), text.end());
}

}  // namespace platform
