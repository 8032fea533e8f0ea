/*
 * Expands parameterised terminal capabilities, which are small stack programs held in a string,
 * and removes delay marks as a separate step. An expander walks the capability once: plain
 * characters go to the output, and each % directive is split into a printf-like field and an
 * operator that pushes, pops, prints or jumps. Lower-case variables last for one expansion,
 * upper-case ones live in the caller's capability_statics. Malformed input mostly degrades to
 * zeros, empty strings or ignored directives; only an oversized field or output gives nullopt.
 */
#include "platform/terminal/terminfo_expand.hpp"

#include <limits>
#include <vector>

namespace vesk_test::platform {

namespace {

constexpr std::int32_t max_field = 10000;

// Far beyond any real capability's expansion; a file crafted to make every
// colour change write megabytes of padding is cut off here instead.
constexpr std::size_t max_output = 65536;

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Wrapping 32-bit arithmetic: capability strings come from files and may
// overflow on purpose or by accident; that must never be undefined behaviour.
std::int32_t wrap(std::uint32_t value) {
    return static_cast<std::int32_t>(value);
}
std::uint32_t bits(std::int32_t value) {
    return static_cast<std::uint32_t>(value);
}

// The printf-style part between '%' and the operator character.
struct field_spec {
    bool left = false;
    bool plus = false;
    bool space = false;
    bool alternate = false;
    bool zero = false;
    std::int32_t width = 0;
    // Holds 0 when a '.' has no digits after it, which is not the same as having no precision: it
    // empties a string and hides a zero.
    std::optional<std::int32_t> precision;
    // Acted on only by the directives that print a field (d, o, x, X and s); others ignore it.
    bool too_wide = false;
};

// Reads "[:]flags[width[.precision]]" from `pos`, leaving `pos` on the operator.
// Without ':' a '-' or '+' is an operator, not a flag; a leading '0' of the
// width is the zero-padding flag, as in printf.
field_spec parse_field(std::string_view s, std::size_t& pos) {
    // For "%:-5.3d" this sets left, width 5 and precision 3 and stops on 'd'. For "%p1" it stops
    // at once on 'p', leaving the 1 to push_parameter.
    field_spec f;
    bool sign_flags_allowed = false;
    for (; pos < s.size(); ++pos) {
        const char c = s[pos];
        if (c == ':') {
            sign_flags_allowed = true;
        } else if (c == '#') {
            f.alternate = true;
        } else if (c == ' ') {
            f.space = true;
        } else if (c == '-' && sign_flags_allowed) {
            f.left = true;
        } else if (c == '+' && sign_flags_allowed) {
            f.plus = true;
        } else if (c == '.' && !f.precision) {
            // From here on digits build the precision instead of the width.
            f.precision = 0;
        } else if (c == '0' && !f.precision && f.width == 0) {
            // Only zeros ahead of the other width digits are the flag: "05" is zero padding with
            // width 5, "10" is plain width 10.
            f.zero = true;
        } else if (is_digit(c)) {
            std::int32_t& target = f.precision ? *f.precision : f.width;
            target = target * 10 + (c - '0');
            if (target > max_field) {
                f.too_wide = true;
                // Clamping keeps target * 10 + 9 within 32 bits however many digits follow, while
                // the flag remembers that the real number was larger.
                target = max_field;
            }
        } else {
            break;
        }
    }
    return f;
}

std::string pad(const field_spec& f, std::string_view prefix, std::string_view body,
                bool zero_fill) {
    const std::size_t length = prefix.size() + body.size();
    const auto width = static_cast<std::size_t>(f.width);
    // The comparison comes first because the unsigned difference would wrap for a body longer than
    // the field.
    const std::size_t fill = width > length ? width - length : 0;
    std::string out;
    if (f.left) {
        out.append(prefix).append(body).append(fill, ' ');
    } else if (zero_fill) {
        // Zeros go between sign and digits: -42 in width 6 becomes -00042. Left alignment is
        // tested earlier and so overrides zero filling.
        out.append(prefix).append(fill, '0').append(body);
    } else {
        out.append(fill, ' ').append(prefix).append(body);
    }
    return out;
}

std::string in_base(std::uint32_t value, std::uint32_t base, bool upper) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string out;
    // The body runs once even for 0, which therefore yields "0". Digits come out lowest first,
    // hence the insertion at the front.
    do {
        out.insert(out.begin(), digits[value % base]);
        value /= base;
    } while (value != 0);
    return out;
}

// %d %o %x %X as printf formats an int (o, x, X see its bits as unsigned).
std::string format_number(const field_spec& f, std::int32_t value, char conversion) {
    std::string digits;
    std::string prefix;
    if (conversion == 'd') {
        // Negating the unsigned bits also works for the lowest value, whose magnitude 2147483648
        // does not fit in an int32_t.
        const std::uint32_t magnitude = value < 0 ? 0u - bits(value) : bits(value);
        digits = in_base(magnitude, 10, false);
        prefix = value < 0 ? "-" : f.plus ? "+" : f.space ? " " : "";
    } else {
        digits = in_base(bits(value), conversion == 'o' ? 8 : 16, conversion == 'X');
        if (f.alternate && conversion != 'o' && value != 0) {
            prefix = conversion == 'x' ? "0x" : "0X";
        }
    }
    if (f.precision) {
        const auto precision = static_cast<std::size_t>(*f.precision);
        // As in printf, a zero printed with precision 0 has no digits, though its width still
        // pads.
        if (precision == 0 && value == 0) {
            digits.clear();
        }
        // Precision is a minimum digit count that leaves out the sign: -5 with precision 3 gives
        // -005.
        if (digits.size() < precision) {
            digits.insert(0, precision - digits.size(), '0');
        }
    }
    // This must follow the precision step, whose zeros may already supply the leading 0: 8 is "10"
    // in octal and becomes "010" either through '#' or through precision 3, never "0010" through
    // both.
    if (conversion == 'o' && f.alternate && (digits.empty() || digits[0] != '0')) {
        digits.insert(0, 1, '0');
    }
    // An explicit precision switches zero padding off, again as in printf.
    return pad(f, prefix, digits, f.zero && !f.precision);
}

std::string format_text(const field_spec& f, std::string_view text) {
    // For text the precision is a maximum, counted in bytes: "abcdef" with .3 gives "abc".
    if (f.precision && text.size() > static_cast<std::size_t>(*f.precision)) {
        text = text.substr(0, static_cast<std::size_t>(*f.precision));
    }
    return pad(f, {}, text, false);
}

// Position just past the "%;" that closes the current conditional level, or
// past a "%e" of this level when `stop_at_else`; the end when there is none.
std::size_t skip_branch(std::string_view s, std::size_t pos, bool stop_at_else) {
    // Counts conditionals opened after `pos`, so that their %e and %; are not taken for those of
    // the current one.
    int level = 0;
    while (pos < s.size()) {
        if (s[pos] == '%' && pos + 1 < s.size()) {
            // Stepping onto the character after '%' also consumes the second half of "%%", which
            // would otherwise look like the start of a directive.
            const char c = s[++pos];
            if (c == '?') {
                ++level;
            } else if (c == ';') {
                if (level == 0) {
                    return pos + 1;
                }
                --level;
            } else if (c == 'e' && level == 0 && stop_at_else) {
                return pos + 1;
            }
        }
        ++pos;
    }
    return s.size();
}

class expander {
  public:
    expander(std::string_view cap, std::span<const capability_param> params,
             capability_statics& statics)
        : cap_(cap), statics_(statics) {
        // Surplus parameters are ignored, and missing ones keep their value-initialised default.
        for (std::size_t i = 0; i < params.size() && i < params_.size(); ++i) {
            params_[i] = params[i];
        }
    }

    std::optional<std::string> run() {
        while (pos_ < cap_.size()) {
            const char c = cap_[pos_++];
            if (c != '%') {
                out_ += c;
            } else if (!step()) {
                return std::nullopt;
            }
            // Tested after every character or directive, so the output can pass the limit by no
            // more than one directive's text before the run fails.
            if (out_.size() > max_output) {
                return std::nullopt;
            }
        }
        // The output is moved out, so an expander serves for a single run.
        return std::move(out_);
    }

  private:
    // One %-directive; `pos_` is just past the '%'. False on an oversized field.
    bool step() {
        const field_spec f = parse_field(cap_, pos_);
        // A directive cut off by the end of the string is dropped without failing the expansion.
        if (pos_ >= cap_.size()) {
            return true;
        }
        const char op = cap_[pos_++];
        switch (op) {
            case '%':
                out_ += '%';
                break;
            case 'd':
            case 'o':
            case 'x':
            case 'X':
                if (f.too_wide) {
                    return false;
                }
                out_ += format_number(f, pop_number(), op);
                break;
            case 's':
                if (f.too_wide) {
                    return false;
                }
                out_ += format_text(f, pop_string());
                break;
            case 'c':
                // Only the low byte is written, and width or precision have no effect here.
                out_ += static_cast<char>(pop_number());
                break;
            case 'l':
                // The string is replaced by its length; a number on top is consumed and counts as
                // length 0.
                push(static_cast<std::int32_t>(pop_string().size()));
                break;
            case 'p':
                push_parameter();
                break;
            case 'P':
                store_variable();
                break;
            case 'g':
                load_variable();
                break;
            case '\'':
                push_character();
                break;
            case '{':
                push_literal();
                break;
            case 'i':
                increment_first_two();
                break;
            case '!':
                push(pop_number() == 0 ? 1 : 0);
                break;
            case '~':
                push(~pop_number());
                break;
            case 't':
                // In "%?%p1%{8}%<%tA%eB%;" a parameter of 3 leaves 1 on the stack, so A is
                // printed. A parameter of 9 leaves 0, and the jump lands just past %e to print B.
                // Without an else part it lands past %; instead.
                if (pop_number() == 0) {
                    pos_ = skip_branch(cap_, pos_, true);
                }
                break;
            case 'e':
                // Reached after a taken branch. Passing false ignores the further %e of an else-if
                // chain and goes on to the closing %;.
                pos_ = skip_branch(cap_, pos_, false);
                break;
            default:
                binary(op);
                break;
        }
        return true;
    }

    void binary(char op) {
        static constexpr std::string_view binary_ops = "+-*/m&|^=<>AO";
        // Tested before popping, so an ignored operator leaves the stack untouched.
        if (binary_ops.find(op) == std::string_view::npos) {
            return;  // '?', ';' and unknown operators do nothing
        }
        // The right operand is on top: "%p1%p2%-" computes the first parameter minus the second.
        const std::int32_t y = pop_number();
        const std::int32_t x = pop_number();
        push(apply(op, x, y));
    }

    static std::int32_t apply(char op, std::int32_t x, std::int32_t y) {
        constexpr std::int32_t lowest = std::numeric_limits<std::int32_t>::min();
        switch (op) {
            case '+':
                return wrap(bits(x) + bits(y));
            case '-':
                return wrap(bits(x) - bits(y));
            case '*':
                return wrap(bits(x) * bits(y));
            case '/':
                // Covers the two divisions that C++ leaves undefined: by zero gives 0, and the
                // lowest value by -1, whose true result does not fit, wraps back to the lowest.
                return y == 0 ? 0 : (x == lowest && y == -1) ? lowest : x / y;
            case 'm':
                // A remainder by -1 is 0 for every x, so answering directly avoids the undefined
                // lowest % -1 without changing a result.
                return y == 0 || y == -1 ? 0 : x % y;
            case '&':
                return x & y;
            case '|':
                return x | y;
            case '^':
                return x ^ y;
            case '=':
                return x == y;
            case '<':
                return x < y;
            case '>':
                return x > y;
            case 'A':
                return x != 0 && y != 0;
            default:
                return x != 0 || y != 0;  // 'O'
        }
    }

    // The character after the operator, consumed; nullopt at the end.
    std::optional<char> next() {
        if (pos_ >= cap_.size()) {
            return std::nullopt;
        }
        return cap_[pos_++];
    }

    void push_parameter() {
        const auto digit = next();
        // Parameters are named by one digit, which is why params_ has nine slots. Any other
        // character is consumed but pushes nothing.
        if (digit && *digit >= '1' && *digit <= '9') {
            stack_.push_back(params_[static_cast<std::size_t>(*digit - '1')]);
        }
    }

    // The variable a letter names: a-z dynamic (fresh for each expansion), A-Z static.
    std::int32_t* variable(std::optional<char> name) {
        if (name && *name >= 'a' && *name <= 'z') {
            return &dynamic_[static_cast<std::size_t>(*name - 'a')];
        }
        if (name && *name >= 'A' && *name <= 'Z') {
            return &statics_.values[static_cast<std::size_t>(*name - 'A')];
        }
        return nullptr;
    }

    void store_variable() {
        // The name is read first, and nothing is popped when it is not a letter.
        if (std::int32_t* target = variable(next())) {
            *target = pop_number();
        }
    }

    void load_variable() {
        if (const std::int32_t* source = variable(next())) {
            push(*source);
        }
    }

    // %'c': pushes the character and steps over the closing quote.
    void push_character() {
        if (const auto c = next()) {
            // Going through unsigned char pushes bytes above 0x7F as 128 to 255 and not as
            // negative numbers.
            push(static_cast<unsigned char>(*c));
            next();
        }
    }

    // %{nn}: pushes the decimal number and steps over the closing brace.
    void push_literal() {
        std::uint32_t value = 0;
        while (pos_ < cap_.size() && is_digit(cap_[pos_])) {
            // Unsigned arithmetic lets an overlong literal wrap instead of overflowing.
            value = value * 10 + static_cast<std::uint32_t>(cap_[pos_++] - '0');
        }
        push(wrap(value));
        next();
    }

    // %i: the first two parameters count from 1, for terminals that do.
    void increment_first_two() {
        for (std::size_t i = 0; i < 2; ++i) {
            // String parameters are left alone. The change is made in params_, so it affects later
            // %p directives but not values already on the stack.
            if (auto* number = std::get_if<std::int32_t>(&params_[i])) {
                *number = wrap(bits(*number) + 1);
            }
        }
    }

    void push(std::int32_t value) { stack_.emplace_back(value); }

    // A string on top reads as 0; an empty stack as well.
    std::int32_t pop_number() {
        if (stack_.empty()) {
            return 0;
        }
        const auto* number = std::get_if<std::int32_t>(&stack_.back());
        const std::int32_t value = number ? *number : 0;
        stack_.pop_back();
        return value;
    }

    // A number on top reads as ""; an empty stack as well.
    std::string pop_string() {
        if (stack_.empty()) {
            return {};
        }
        auto* text = std::get_if<std::string>(&stack_.back());
        // The text has to be taken out before pop_back destroys the element.
        std::string value = text ? std::move(*text) : std::string();
        stack_.pop_back();
        return value;
    }

    std::string_view cap_;
    std::size_t pos_ = 0;
    std::array<capability_param, 9> params_{};
    std::array<std::int32_t, 26> dynamic_{};
    // Borrowed from the caller, who must keep it alive during the run; storing to an upper-case
    // variable writes straight into it.
    capability_statics& statics_;
    std::vector<capability_param> stack_;
    std::string out_;
};

// Length of the delay mark whose body starts at `pos` (just past "$<"),
// counting the closing '>'; 0 when no well-formed mark starts there.
std::size_t delay_mark_length(std::string_view s, std::size_t pos) {
    const std::size_t start = pos;
    // A mark has to begin with a number, so text such as "$<b>" is not mistaken for a delay.
    if (pos >= s.size() || !(is_digit(s[pos]) || s[pos] == '.')) {
        return 0;
    }
    while (pos < s.size() && is_digit(s[pos])) {
        ++pos;
    }
    if (pos < s.size() && s[pos] == '.') {
        ++pos;
        while (pos < s.size() && is_digit(s[pos])) {
            ++pos;
        }
    }
    while (pos < s.size() && (s[pos] == '*' || s[pos] == '/')) {
        ++pos;
    }
    if (pos >= s.size() || s[pos] != '>') {
        return 0;
    }
    return pos + 1 - start;
}

}  // namespace

std::optional<std::string> expand_capability(std::string_view cap,
                                             std::span<const capability_param> params,
                                             capability_statics& statics) {
    return expander(cap, params, statics).run();
}

std::optional<std::string> expand_capability(std::string_view cap,
                                             std::span<const capability_param> params) {
    // Fresh statics for each call: upper-case variables set here are gone when it returns.
    capability_statics statics;
    return expand_capability(cap, params, statics);
}

std::string strip_delays(std::string_view cap) {
    std::string out;
    std::size_t pos = 0;
    for (;;) {
        const std::size_t mark = cap.find("$<", pos);
        if (mark == std::string_view::npos) {
            out.append(cap.substr(pos));
            return out;
        }
        out.append(cap.substr(pos, mark - pos));
        if (const std::size_t length = delay_mark_length(cap, mark + 2)) {
            pos = mark + 2 + length;
        } else {
            out += '$';
            // Only the '$' is given up as text, so a real mark right behind a false one is still
            // found: "$<$<5>" comes out as "$<".
            pos = mark + 1;
        }
    }
}

}  // namespace vesk_test::platform
