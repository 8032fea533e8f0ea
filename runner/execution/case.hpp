// The case descriptor: the constant record of one test case.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vesk_test::runner {

// Where a case comes from; picks its time-limit pair and its JUnit class name.
enum class case_kind { unit, integration, doc_example, unknown };

// Whether a case passes only when its body fails.
struct expected_failure {
    enum class form { not_expected, any, containing };
    form mode = form::not_expected;
    // For `containing`: text that the failure message must contain.
    std::string_view text;

    bool expected() const { return mode != form::not_expected; }
};

class bencher;

// A plain case body, a benchmark body that is handed the benchmark timer, or
// a body with state of its own (a table's row, a case added at run time).
using plain_body = void (*)();
using bench_body = void (*)(bencher&);
using callable_body = std::shared_ptr<const std::function<void()>>;
using case_body = std::variant<plain_body, bench_body, callable_body>;

// A case name: static text in the table; a working copy may own its text or
// carry the mark that asks reports to pad it to the benchmark-name width.
class case_name {
  public:
    case_name(std::string_view static_text) : text_(static_text) {}
    case_name(const char* static_text) : text_(std::string_view(static_text)) {}
    static case_name owned(std::string text, bool padded = false) {
        case_name name{std::string_view{}};
        name.text_ = std::move(text);
        name.padded_ = padded;
        return name;
    }

    std::string_view view() const {
        if (const auto* text = std::get_if<std::string_view>(&text_)) {
            return *text;
        }
        return std::get<std::string>(text_);
    }
    bool padded() const { return padded_; }
    void set_padded(bool padded) { padded_ = padded; }

  private:
    std::variant<std::string_view, std::string> text_;
    bool padded_ = false;
};

// One case: its name, where it is declared, how the runner treats it, its body.
struct case_descriptor {
    case_name name;
    bool ignore = false;
    // Owned: a case that skips itself at run time gives its reason here.
    std::optional<std::string> ignore_message;
    std::string_view source_path;
    std::uint64_t start_line = 0;
    std::uint64_t start_col = 0;
    std::uint64_t end_line = 0;
    std::uint64_t end_col = 0;
    expected_failure should_fail;
    bool compile_fail = false;
    bool no_run = false;
    case_kind kind = case_kind::unknown;
    case_body body;
    // Its tags (vesk_test::tags), text that lives as long as the process.
    std::vector<std::string_view> tags{};

    bool is_benchmark() const { return std::holds_alternative<bench_body>(body); }
};

}  // namespace vesk_test::runner
