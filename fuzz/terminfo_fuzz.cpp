// Feeds arbitrary bytes to the compiled-description reader and to the
// capability interpreter, as both a description file and a capability string.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

#include "platform/terminal/terminfo.hpp"
#include "platform/terminal/terminfo_expand.hpp"

namespace {

// Parameters of every kind the interpreter meets: small, edge and text ones,
// the first drawn from the input so that it varies too.
std::vector<vesk_test::platform::capability_param> parameters(std::string_view bytes) {
    const std::int32_t first = bytes.empty() ? 0 : static_cast<signed char>(bytes.front());
    return {first,
            1,
            -1,
            std::numeric_limits<std::int32_t>::max(),
            std::numeric_limits<std::int32_t>::min(),
            std::string("text"),
            0,
            std::string(),
            255};
}

void expand(std::string_view cap, const std::vector<vesk_test::platform::capability_param>& params,
            vesk_test::platform::capability_statics& statics) {
    if (const auto out = vesk_test::platform::expand_capability(cap, params, statics)) {
        vesk_test::platform::strip_delays(*out);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto params = parameters(bytes);
    vesk_test::platform::capability_statics statics;
    expand(bytes, params, statics);
    if (const auto description = vesk_test::platform::parse_terminfo(bytes)) {
        // Past the 414 standard strings, into whatever extra ones a file declares.
        for (std::size_t i = 0; i < 1024; ++i) {
            description->flag(i);
            description->number(i);
            if (const auto cap = description->string(i)) {
                expand(*cap, params, statics);
            }
        }
    }
    return 0;
}
