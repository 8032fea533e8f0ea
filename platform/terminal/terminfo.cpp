/*
 * Decodes a compiled terminal description from bytes already in memory and answers lookups on the
 * result. parse_terminfo reads the sections strictly in file order through one byte_reader,
 * because where each begins follows from the sizes before it: names, flags, numbers, string
 * offsets, string table. A section that is cut short ends the parse, whereas a single bad string
 * is only marked absent. Lookups treat an index past the stored count as absent, so descriptions
 * that list fewer capabilities need no special case.
 */
#include "platform/terminal/terminfo.hpp"

namespace vesk_test::platform {

namespace {

// Both constants are octal: 282 here and 542 below, stored in a file as the bytes 1A 01 and 1E 02.
constexpr int legacy_magic = 0432;
constexpr int wide_magic = 01036;

// Reads little-endian fields front to back; every read checks the bounds, so
// a truncated file ends in nullopt instead of a read past the end.
class byte_reader {
  public:
    explicit byte_reader(std::string_view bytes) : bytes_(bytes) {}

    std::optional<std::string_view> take(std::size_t count) {
        // pos_ never passes the size, so the subtraction cannot wrap, while pos_ + count could
        // overflow.
        if (count > bytes_.size() - pos_) {
            return std::nullopt;
        }
        const std::string_view part = bytes_.substr(pos_, count);
        pos_ += count;
        return part;
    }

    std::optional<std::int32_t> i16() {
        const auto part = take(2);
        if (!part) {
            return std::nullopt;
        }
        const auto value = static_cast<std::uint16_t>(byte(*part, 0) | byte(*part, 1) << 8);
        // The int16_t step extends the sign: FF FF becomes -1 and not 65535, which is how absent
        // entries are told from real ones.
        return static_cast<std::int16_t>(value);
    }

    std::optional<std::int32_t> i32() {
        const auto part = take(4);
        if (!part) {
            return std::nullopt;
        }
        const std::uint32_t value = byte(*part, 0) | byte(*part, 1) << 8 | byte(*part, 2) << 16 |
                                    static_cast<std::uint32_t>(byte(*part, 3)) << 24;
        return static_cast<std::int32_t>(value);
    }

    std::size_t position() const { return pos_; }

  private:
    static std::uint32_t byte(std::string_view part, std::size_t i) {
        return static_cast<unsigned char>(part[i]);
    }

    std::string_view bytes_;
    std::size_t pos_ = 0;
};

// The six header fields, all counts checked to be non-negative.
struct header {
    bool wide_numbers = false;
    std::size_t names_size = 0;
    std::size_t flag_count = 0;
    std::size_t number_count = 0;
    std::size_t string_count = 0;
    std::size_t table_size = 0;
};

std::optional<header> read_header(byte_reader& in) {
    const auto magic = in.i16();
    if (!magic || (*magic != legacy_magic && *magic != wide_magic)) {
        return std::nullopt;
    }
    header h;
    h.wide_numbers = *magic == wide_magic;
    // The order here is the order of the fields in the file, since the loop fills them one after
    // another.
    std::size_t* const sizes[] = {&h.names_size, &h.flag_count, &h.number_count, &h.string_count,
                                  &h.table_size};
    for (std::size_t* size : sizes) {
        const auto value = in.i16();
        // A negative count would turn into a huge size_t in the conversion below.
        if (!value || *value < 0) {
            return std::nullopt;
        }
        *size = static_cast<std::size_t>(*value);
    }
    return h;
}

// The string at `offset` in the table, when it starts and ends (with its NUL)
// inside the table. Negative offsets mark absent (-1) or cancelled (-2)
// capabilities; any other negative value is treated as absent too.
std::optional<std::string> table_string(std::string_view table, std::int32_t offset) {
    if (offset < 0 || static_cast<std::size_t>(offset) >= table.size()) {
        return std::nullopt;
    }
    const std::string_view rest = table.substr(static_cast<std::size_t>(offset));
    const auto end = rest.find('\0');
    if (end == std::string_view::npos) {
        return std::nullopt;
    }
    // A copy, so the description does not depend on the input bytes once parsing is done.
    return std::string(rest.substr(0, end));
}

}  // namespace

bool terminfo_description::flag(std::size_t index) const {
    return index < flags_.size() && flags_[index];
}

std::optional<std::int32_t> terminfo_description::number(std::size_t index) const {
    if (index >= numbers_.size()) {
        return std::nullopt;
    }
    return numbers_[index];
}

std::optional<std::string_view> terminfo_description::string(std::size_t index) const {
    if (index >= strings_.size() || !strings_[index]) {
        return std::nullopt;
    }
    return std::string_view(*strings_[index]);
}

std::optional<terminfo_description> parse_terminfo(std::string_view bytes) {
    byte_reader in(bytes);
    const auto h = read_header(in);
    if (!h) {
        return std::nullopt;
    }
    terminfo_description d;

    const auto names = in.take(h->names_size);
    if (!names) {
        return std::nullopt;
    }
    // Without a NUL, find returns npos and the whole section is kept.
    d.names_ = std::string(names->substr(0, names->find('\0')));

    const auto flags = in.take(h->flag_count);
    if (!flags) {
        return std::nullopt;
    }
    for (char c : *flags) {
        // Only the byte 1 means set; any other value, such as the mark of a cancelled flag, reads
        // as false.
        d.flags_.push_back(c == 1);
    }
    // Numbers start on an even offset; the header is 12 bytes long.
    if (in.position() % 2 != 0 && !in.take(1)) {
        return std::nullopt;
    }

    for (std::size_t i = 0; i < h->number_count; ++i) {
        // Only the numbers grow to 32 bits in the wide format; the string offsets below are 16-bit
        // in both.
        const auto value = h->wide_numbers ? in.i32() : in.i16();
        if (!value) {
            return std::nullopt;
        }
        // An absent entry still takes a slot, because the index is the capability's identity. The
        // strings below follow the same rule.
        d.numbers_.push_back(*value >= 0 ? std::optional<std::int32_t>(*value) : std::nullopt);
    }

    // The offsets come before the table they point into, so they are held until the table has been
    // read.
    std::vector<std::int32_t> offsets;
    for (std::size_t i = 0; i < h->string_count; ++i) {
        const auto offset = in.i16();
        if (!offset) {
            return std::nullopt;
        }
        offsets.push_back(*offset);
    }
    const auto table = in.take(h->table_size);
    if (!table) {
        return std::nullopt;
    }
    for (const std::int32_t offset : offsets) {
        d.strings_.push_back(table_string(*table, offset));
    }
    return d;
}

}  // namespace vesk_test::platform
