/*
 * Picks how text gets coloured and implements the two ways that send escape sequences. Both
 * classes own their sink and hand it each sequence in one call. A colour they cannot show is
 * skipped and reported as success, so the errors a caller sees are those of the sink. The console
 * route ignores the sink and relies on console_text_attributes, a pure mapping from terminal
 * colour numbers to attribute bits.
 */
#include "platform/terminal/terminal.hpp"

#include <string>
#include <utility>

#include "platform/system/env.hpp"
#include "platform/terminal/stdio.hpp"
#include "platform/terminal/terminfo_expand.hpp"

namespace vesk_test::platform {

namespace {

// Writes the sequences of the terminal's own description.
class terminfo_colour final : public colour_facility {
  public:
    terminfo_colour(terminfo_description description, byte_sink sink)
        : description_(std::move(description)), sink_(std::move(sink)) {}

    result<void> set_colour(unsigned colour) override {
        const auto setaf = description_.string(terminfo_cap::set_a_foreground);
        const auto colours = description_.number(terminfo_cap::colors);
        // With a count of 8, colours 0 to 7 are sent and 8 to 15 leave the text as it is. setab is
        // required although only setaf is sent. number() never yields a negative value, so the
        // cast keeps it intact.
        if (!setaf || !description_.string(terminfo_cap::set_a_background) || !colours ||
            static_cast<unsigned>(*colours) <= colour) {
            return {};
        }
        const capability_param params[] = {static_cast<std::int32_t>(colour)};
        return write(*setaf, params);
    }

    result<void> reset() override {
        // Resets are tried from the broadest to the narrowest: sgr0, then sgr with everything off,
        // then op, which restores only the colours.
        if (const auto sgr0 = description_.string(terminfo_cap::exit_attribute_mode)) {
            return write(*sgr0, {});
        }
        if (const auto sgr = description_.string(terminfo_cap::set_attributes)) {
            // All nine attributes off.
            const capability_param params[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
            return write(*sgr, params);
        }
        if (const auto op = description_.string(terminfo_cap::orig_pair)) {
            return write(*op, {});
        }
        return {};
    }

  private:
    // A capability that cannot be expanded writes nothing: colour is never
    // worth failing the report over.
    result<void> write(std::string_view cap, std::span<const capability_param> params) {
        // statics_ lives as long as this object, so a value that one capability stores in an
        // upper-case variable is still there for the next.
        const auto expanded = expand_capability(cap, params, statics_);
        if (!expanded) {
            return {};
        }
        // Left in, delay marks would reach the terminal as literal text.
        const std::string bytes = strip_delays(*expanded);
        return bytes.empty() ? result<void>() : sink_(bytes);
    }

    terminfo_description description_;
    byte_sink sink_;
    capability_statics statics_;
};

// The eight colours mintty understands when its description is not installed.
class mintty_colour final : public colour_facility {
  public:
    explicit mintty_colour(byte_sink sink) : sink_(std::move(sink)) {}

    result<void> set_colour(unsigned colour) override {
        if (colour > 7) {
            return {};
        }
        // Foreground codes 30 to 37: colour 2 gives ESC [32m. The check above keeps the digit to
        // one character.
        return sink_(std::string("\x1b[3") + static_cast<char>('0' + colour) + "m");
    }

    result<void> reset() override { return sink_("\x1b[0m"); }

  private:
    byte_sink sink_;
};

}  // namespace

std::unique_ptr<colour_facility> choose_colour_facility(const env_lookup& env, byte_sink sink) {
    if (const auto term = env("TERM")) {
        if (auto description = find_terminfo(*term, env)) {
            return std::make_unique<terminfo_colour>(std::move(*description), std::move(sink));
        }
        if (env("MSYSCON") == "mintty.exe") {
            return std::make_unique<mintty_colour>(std::move(sink));
        }
    }
    return make_console_colour_facility();
}

std::unique_ptr<colour_facility> choose_colour_facility() {
    return choose_colour_facility(env_var, write_stdout);
}

std::uint16_t console_text_attributes(std::uint16_t original, unsigned colour) {
    // Console text bits: 1 blue, 2 green, 4 red, 8 intensity.
    static constexpr std::uint16_t console_order[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    constexpr std::uint16_t text_bits = 0x000F;
    constexpr std::uint16_t intensity = 0x0008;
    if (colour > 15) {
        return original;
    }
    std::uint16_t text = console_order[colour % 8];
    if (colour >= 8) {
        text |= intensity;
    }
    // For original 0x1F and colour 9 the table gives 4, intensity makes it 0xC, and the result is
    // 0x1C with the background kept.
    return static_cast<std::uint16_t>((original & ~text_bits) | text);
}

}  // namespace vesk_test::platform
