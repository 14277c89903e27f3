// What a call of the tool that can fail gives: its value, or the text that
// says why there is none. Nothing throws: the Windows programs are built
// without exceptions (see ErrorText.h).
#pragma once

#include "ErrorText.h"

#include <optional>

namespace portlib {

// A value, or the error that says why there is none. Test it as a bool
// before taking the value.
template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : value_(value) {}
    Result(const ErrorText& error) : error_(error) {}

    explicit operator bool() const { return !error_.has_value(); }
    const T& operator*() const { return value_; }

    // Why there is no value; only when there is none.
    [[nodiscard]] const ErrorText& error() const { return *error_; }

private:
    T value_{};
    // An ErrorText is a kilobyte: a result that worked holds none.
    std::optional<ErrorText> error_;
};

// A call that gives nothing but whether it worked.
template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(const ErrorText& error) : error_(error) {}

    explicit operator bool() const { return !error_.has_value(); }
    [[nodiscard]] const ErrorText& error() const { return *error_; }

private:
    std::optional<ErrorText> error_;
};

}  // namespace portlib
