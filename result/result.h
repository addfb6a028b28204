// The host side's one way to say "this failed": a Result holds the value a
// call made, or the reason it could not make it (a sentence for the user,
// naming the file or the word at fault). Result<void> is "done, or why not".
// Whether it failed is whether it holds a value, never whether the reason is
// empty. [[nodiscard]]: a reason dropped on the floor is a failure reported
// as success.
#pragma once

#include <concepts>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace quarnex {

// What a failing call returns: `return Failure{"cannot read " + path};`.
struct Failure {
    std::string reason;
};

namespace result_detail {
// Asking a failed result for its value is a fault of the caller's, not a
// case to be handled: it ends the process with the reason rather than
// hand out a value that was never made.
[[noreturn]] inline void value_of_failure(const std::string& reason) {
    std::fprintf(stderr, "a failed result was asked for its value (%s)\n", reason.c_str());
    std::abort();
}
}  // namespace result_detail

template <class T>
class [[nodiscard]] Result {
public:
    // From anything a T is made of, so `return std::make_unique<Derived>()`
    // and `return text;` read as they would with a plain T.
    template <class U = T>
        requires(std::convertible_to<U &&, T> && !std::same_as<std::remove_cvref_t<U>, Failure> &&
                 !std::same_as<std::remove_cvref_t<U>, Result>)
    Result(U&& value) : value_(std::forward<U>(value)) {}
    Result(Failure failure) : error_(std::move(failure.reason)) {}
    // A result of a narrower type handed up as it is (a drive of one kind
    // as a drive), its failure too.
    template <class U>
        requires(!std::same_as<U, T> && std::convertible_to<U &&, T>)
    Result(Result<U>&& other) {
        if (other) value_.emplace(std::move(other).value());
        else error_ = other.error();
    }

    bool ok() const { return value_.has_value(); }
    explicit operator bool() const { return ok(); }

    T& value() & { return (check(), *value_); }
    const T& value() const& { return (check(), *value_); }
    T&& value() && { return (check(), std::move(*value_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    // The reason; empty while the result holds a value.
    const std::string& error() const { return error_; }
    // The same failure, to hand up from a call whose value has another type.
    Failure failure() const { return Failure{error_}; }

private:
    void check() const {
        if (!value_) result_detail::value_of_failure(error_);
    }

    std::optional<T> value_;
    std::string error_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;  // done
    Result(Failure failure) : failed_(true), error_(std::move(failure.reason)) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const std::string& error() const { return error_; }
    Failure failure() const { return Failure{error_}; }

private:
    bool failed_ = false;
    std::string error_;
};

// Result<void>'s success, where `return {};` would read as nothing at all.
inline Result<void> done() { return {}; }

}  // namespace quarnex
