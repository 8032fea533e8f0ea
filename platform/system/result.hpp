// result<T>: a value or a platform::error.
#pragma once

#include <utility>
#include <variant>

#include "platform/system/error.hpp"

namespace vesk_test::platform {

template <class T>
class [[nodiscard]] result {
public:
    // Neither constructor is explicit, so a function can return a plain value or an error
    // directly.
    result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    result(error e) : state_(std::in_place_index<1>, std::move(e)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    // std::get throws std::bad_variant_access when the result holds an error, so check ok() first;
    // err() does the same on a success.
    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    const error& err() const { return std::get<1>(state_); }

private:
    std::variant<T, error> state_;
};

template <>
class [[nodiscard]] result<void> {
public:
    result() = default;
    result(error e) : error_(std::move(e)), failed_(true) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    void value() const {}
    // Unlike the general template, this doesn't throw on success: it returns the
    // default-constructed error.
    const error& err() const { return error_; }

private:
    error error_;
    bool failed_ = false;
};

}  // namespace vesk_test::platform
