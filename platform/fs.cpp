#include "platform/fs.hpp"


namespace platform {

std::filesystem::path to_path(std::string_view utf8) {
    return std::filesystem::path(
        std::u8string_view(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

std::string from_path(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

result<void> create_dir_all(std::string_view path) {
    std::error_code code;
    std::filesystem::create_directories(to_path(path), code);
    if (code) {
        return with_path(from_error_code(code), std::string(path));
    }
    return {};
}

void remove_all_quietly(std::string_view path) {
    std::error_code ignored;
    std::filesystem::remove_all(to_path(path), ignored);
}

}  // namespace platform
