// What a call of the Port libraries that can fail gives: its value, or why it
// failed. Nothing throws: the Windows libraries are built without exceptions.
#pragma once

#include <concepts>
#include <cstdint>
#include "Text.h"

#include <optional>
#include <utility>

namespace port {

// errno on Linux, GetLastError() on Windows; 0 is no error on both.
using ErrorCode = std::uint32_t;

// Why a call failed: the system's error, when it gave one, and the words
// that say what the code does not (the resolver's reason, what is wrong
// with a URL, that the server closed the connection).
struct Error {
    ErrorCode code = 0;
    Text what = {};

    bool operator==(const Error&) const = default;
};

// A value of a Result<T, E>: anything that makes a T, such as a pointer to a
// derived class, but not the error.
template <typename U, typename T, typename E>
concept ValueFor = std::constructible_from<T, U> && !std::same_as<U, E>;

// A value, or the error `E` that says why there is none. Test it as a bool
// before taking the value.
template <typename T, typename E = Error>
class [[nodiscard]] Result {
public:
    template <ValueFor<T, E> U>
    Result(U value) : value_(std::move(value))
    {
    }
    Result(E error) : error_(std::move(error)) {}

    explicit operator bool() const { return value_.has_value(); }
    T& operator*() { return *value_; }
    const T& operator*() const { return *value_; }
    T* operator->() { return &*value_; }
    const T* operator->() const { return &*value_; }

    // Why there is no value; meaningless when there is one.
    const E& error() const { return error_; }

private:
    std::optional<T> value_;
    E error_{};
};

// A call that gives nothing but whether it succeeded.
template <typename E>
class [[nodiscard]] Result<void, E> {
public:
    Result() = default;
    Result(E error) : error_(std::move(error)), failed_(true) {}

    explicit operator bool() const { return !failed_; }
    const E& error() const { return error_; }

private:
    E error_{};
    bool failed_ = false;
};

}  // namespace port
