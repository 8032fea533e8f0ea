// Cases registered at run time, for test authors (reached through
// <vesk_test/vesk_test.hpp>): from the author's own `main`, before run_main,
//
//     int main(int argc, char** argv) {
//         for (const std::string& file : sample_files()) {
//             vesk_test::add_case("parses::" + file, [file] { check_parses(file); });
//         }
//         vesk_test::run_main(argc, argv);
//     }
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "vesk_test/vesk_test.hpp"

namespace vesk_test {

namespace detail {

// A case's name as add_case takes it, with the position of the call.
struct name_here {
    template <class Text, class = std::enable_if_t<std::is_convertible_v<Text&&, std::string>>>
    name_here(Text&& text, source_position at = source_position::here())
        : name(std::forward<Text>(text)), where(at) {}

    std::string name;
    source_position where;
};

void add_case(std::string name, source_position where, std::function<void()> body,
              std::initializer_list<attribute> attributes);

}  // namespace detail

// Registers a case named `name` whose body calls `body` (any callable taking
// no arguments; kept until the process ends), with the attributes given, e.g.
// vesk_test::ignored("..."). Call before run_main; the texts are copied. Two
// cases of one name stop the run at its start.
template <class Body, class... Attributes>
void add_case(detail::name_here name, Body&& body, const Attributes&... attributes) {
    static_assert((std::is_same_v<Attributes, attribute> && ...),
                  "add_case takes case attributes after the body, e.g. vesk_test::ignored()");
    using callable = std::decay_t<Body>;
    static_assert(std::is_invocable_v<callable&>, "a case body is called with no arguments");
    if constexpr (std::is_copy_constructible_v<callable>) {
        detail::add_case(std::move(name.name), name.where,
                         std::function<void()>(std::forward<Body>(body)), {attributes...});
    } else {
        // std::function needs a copyable target: share the one callable.
        auto held = std::make_shared<callable>(std::forward<Body>(body));
        detail::add_case(std::move(name.name), name.where, [held] { (*held)(); }, {attributes...});
    }
}

}  // namespace vesk_test
