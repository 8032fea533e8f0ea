/*
 * Splits a command line into free arguments and the occurrences of each option, or gives the first
 * error met. run walks the arguments once; long_option and short_group resolve names to ids, and
 * take stores an option's value. The cursor next_ is shared, because take may consume the
 * following argument, so run steps past an argument before handling it. Repeats are looked for
 * only after the walk, so an unknown option or a missing value is reported ahead of a duplicate.
 */
#include "runner/options/argument_scan.hpp"

#include <optional>
#include <string_view>

namespace vesk_test::runner {

namespace {

// Bytes of the UTF-8 character that starts with `lead`, so that an unknown
// letter is named whole in the error.
std::size_t utf8_length(unsigned char lead) {
    if (lead < 0xC0) {
        return 1;
    }
    if (lead < 0xE0) {
        return 2;
    }
    return lead < 0xF0 ? 3 : 4;
}

option_error unrecognized(std::string_view name) {
    return {"Unrecognized option: '" + std::string(name) + "'"};
}

// Good for one run, which moves the results out. It only views the arguments, so they must outlive
// it.
class scanner {
  public:
    explicit scanner(std::span<const std::string> arguments) : arguments_(arguments) {}

    std::variant<scanned_arguments, option_error> run() {
        bool options_ended = false;
        for (next_ = 0; next_ < arguments_.size();) {
            const std::string& argument = arguments_[next_++];
            std::optional<option_error> error;
            // A lone `-` is a free argument, and after `--` everything is. Free arguments do not
            // end the options: a later `-x` is still read as one.
            if (options_ended || argument == "-" || !argument.starts_with('-')) {
                scanned_.free_arguments.push_back(argument);
            } else if (argument == "--") {
                options_ended = true;
            } else if (argument.starts_with("--")) {
                error = long_option(std::string_view(argument).substr(2));
            } else {
                error = short_group(std::string_view(argument).substr(1));
            }
            if (error) {
                return *std::move(error);
            }
        }
        if (auto error = duplicate()) {
            return *std::move(error);
        }
        return std::move(scanned_);
    }

  private:
    std::optional<option_error> long_option(std::string_view text) {
        const auto equals = text.find('=');
        // Without `=`, `equals` is npos and the name is the whole text. `--name=` attaches an
        // empty value, which differs from none: take then stores the empty text instead of
        // consuming the next argument.
        const std::string_view name = text.substr(0, equals);
        std::optional<std::string_view> attached;
        if (equals != std::string_view::npos) {
            attached = text.substr(equals + 1);
        }
        // A one-character long name is the short letter: --q means -q.
        const auto id = name.size() == 1 ? find_short_option(name.front()) : find_long_option(name);
        if (!id) {
            return unrecognized(name);
        }
        return take(*id, name, attached);
    }

    std::optional<option_error> short_group(std::string_view letters) {
        for (std::size_t at = 0; at < letters.size();) {
            // The min keeps `at` within the group when the text stops in the middle of a
            // character.
            const std::size_t length =
                std::min(utf8_length(static_cast<unsigned char>(letters[at])), letters.size() - at);
            const std::string_view letter = letters.substr(at, length);
            at += length;
            const auto id = length == 1 ? find_short_option(letter.front()) : std::nullopt;
            if (!id) {
                return unrecognized(letter);
            }
            // If `a` is a flag and `b` takes a value, `-ab4` records `a` and gives `b` the value
            // `4`. No `=` is stripped here, so `-b=4` gives `=4`.
            if (option_table()[*id].takes_value()) {
                // The rest of the group, if any, is the value.
                std::optional<std::string_view> attached;
                if (at < letters.size()) {
                    attached = letters.substr(at);
                }
                return take(*id, letter, attached);
            }
            // A flag leaves an empty entry, so the size of its list tells how often it was given.
            scanned_.occurrences[*id].emplace_back();
        }
        return std::nullopt;
    }

    std::optional<option_error> take(option_id id, std::string_view written,
                                     std::optional<std::string_view> attached) {
        auto& occurrences = scanned_.occurrences[id];
        if (!option_table()[id].takes_value()) {
            if (attached) {
                return option_error{"Option '" + std::string(written) +
                                    "' does not take an argument"};
            }
            occurrences.emplace_back();
        } else if (attached) {
            // An attached value wins over the next argument, which is then scanned on its own.
            occurrences.emplace_back(*attached);
        } else if (next_ < arguments_.size()) {
            // The next argument is the value whatever it looks like.
            occurrences.push_back(arguments_[next_++]);
        } else {
            return option_error{"Argument to option '" + std::string(written) + "' missing"};
        }
        return std::nullopt;
    }

    // Goes through the options in table order, so of two repeated options the one earlier in the
    // table is reported, not the one repeated first. Short and long spellings share an id and
    // count together.
    std::optional<option_error> duplicate() const {
        const auto table = option_table();
        for (std::size_t id = 0; id < option_count; ++id) {
            if (table[id].kind != option_kind::repeatable_value &&
                scanned_.occurrences[id].size() > 1) {
                return option_error{"Option '" + std::string(table[id].display_name()) +
                                    "' given more than once"};
            }
        }
        return std::nullopt;
    }

    std::span<const std::string> arguments_;
    std::size_t next_ = 0;
    scanned_arguments scanned_;
};

}  // namespace

std::variant<scanned_arguments, option_error> scan_arguments(
    std::span<const std::string> arguments) {
    return scanner(arguments).run();
}

}  // namespace vesk_test::runner
