// Reading fixed-size fields out of an executable file's bytes, for the
// symbol readers, which parse the file formats by hand.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace vesk_test::platform {

// Copies the `T` at `offset` of `image` into `value`; false when the image
// ends before it.
template <class T>
bool read_at(std::string_view image, std::uint64_t offset, T& value) {
    if (offset > image.size() || image.size() - offset < sizeof(T)) {
        return false;
    }
    std::memcpy(&value, image.data() + offset, sizeof(T));
    return true;
}

}  // namespace vesk_test::platform
