// vesk_test::tags: the names are kept for the process's lifetime, since the
// run reads them long after the declaration's temporaries are gone.
#include <string>
#include <string_view>

#include "runner/library/registry.hpp"
#include "runner/options/tags.hpp"
#include "vesk_test/vesk_test.hpp"

namespace vesk_test::detail {

attribute tag_attribute(std::initializer_list<text_ref> names) {
    // The names, each followed by a space (no tag holds one); a name that is
    // no tag comes alone, without the text flag, for the run to refuse.
    std::string joined;
    for (const text_ref given : names) {
        const std::string_view name(given.data(), given.size());
        if (!runner::is_tag(name)) {
            return {attribute::what::tags, false, runner::keep_text(std::string(name))};
        }
        joined += name;
        joined += ' ';
    }
    return {attribute::what::tags, true, runner::keep_text(std::move(joined))};
}

}  // namespace vesk_test::detail
