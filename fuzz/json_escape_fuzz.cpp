// Feeds arbitrary bytes to the JSON string escaper and reads its output back
// with a strict JSON string reader: the output must be a valid string body
// that stands for exactly the input bytes.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.hpp"
#include "runner/reports/machine_text.hpp"

namespace {

std::optional<int> hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return std::nullopt;
}

// The bytes a JSON string body (between the quotes) stands for, or nullopt
// when a JSON reader would reject it. \u escapes above 0xFF do not occur in
// the escaper's output and count as rejected here.
std::optional<std::string> read_json_string_body(std::string_view body) {
    std::string out;
    for (std::size_t i = 0; i < body.size(); ++i) {
        const auto byte = static_cast<unsigned char>(body[i]);
        if (byte < 0x20 || body[i] == '"') {
            return std::nullopt;
        }
        if (body[i] != '\\') {
            out += body[i];
            continue;
        }
        if (++i == body.size()) {
            return std::nullopt;
        }
        switch (body[i]) {
            case '"':
                out += '"';
                break;
            case '\\':
                out += '\\';
                break;
            case '/':
                out += '/';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                if (body.size() - i < 5) {
                    return std::nullopt;
                }
                int code = 0;
                for (std::size_t k = 1; k <= 4; ++k) {
                    const auto digit = hex_value(body[i + k]);
                    if (!digit) {
                        return std::nullopt;
                    }
                    code = code * 16 + *digit;
                }
                if (code > 0xFF) {
                    return std::nullopt;
                }
                out += static_cast<char>(code);
                i += 4;
                break;
            }
            default:
                return std::nullopt;
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string escaped = vesk_test::runner::json_escaped(bytes);
    const auto read_back = read_json_string_body(escaped);
    fuzz::require(read_back.has_value(), "the escaped text is not a valid JSON string body");
    fuzz::require(*read_back == bytes, "the escaped text stands for other bytes");
    fuzz::require(escaped.find('\x7F') == std::string::npos, "DEL is left unescaped");
    return 0;
}
