// What a call of the Port libraries that can fail gives: its value, or why it
// failed. Nothing throws: the Windows libraries are built without exceptions.
#pragma once

#include "Text.h"

#include <concepts>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>

namespace port {

// errno on Linux, GetLastError() on Windows; 0 is no error on both.
using ErrorCode = std::uint32_t;

// A program that holds a port, as far as the lock files and flock tell.
struct Holder {
    int pid = 0;        // 0 when no process could be read
    Text program = {};  // its name (/proc/PID/comm); empty when unknown
    Text lock = {};     // what it holds the port by: its lock file, or "flock"
    // False for a lock file that names no running program: the file holds
    // the port until someone removes it.
    bool named = true;

    bool operator==(const Holder&) const = default;
};

// Why a call failed: each fact that the person at the machine may need, as
// far as the call knows it.
struct Error {
    // The system's error; 0 when it gave none.
    ErrorCode code = 0;
    // The words that the code does not say (the resolver's reason, what is
    // wrong with a URL, that the server closed the connection), for the
    // port's condition and the trace.
    Text what = {};
    // The step that failed ("tcgetattr", "open (CreateFile)"), for the trace
    // only: the condition goes by the code.
    Text step = {};
    // Who holds the port, when another program does.
    std::optional<Holder> holder = {};
    // The device has told why already, in its condition and its trace (a
    // remote port whose server has not told the lines yet): the caller
    // tells nothing more. A fact of the error rather than a third value of
    // every read: to the caller the read failed all the same (the line reads
    // unknown), and only who tells why differs.
    bool alreadyTold = false;

    bool operator==(const Error&) const = default;
};

// The words of a call that found no memory for what it makes.
inline constexpr const char* outOfMemory = "out of memory";

// A value of a Result<T>: anything that makes a T, such as a pointer to a
// derived class, but not the error; a number or a truth value only as
// itself, so that no error code can pass for one.
template <typename U, typename T>
concept ValueFor =
    std::constructible_from<T, U> && !std::same_as<U, Error> && (!std::is_arithmetic_v<T> || std::same_as<U, T>);

// A value, or the Error that says why there is none. Test it as a bool
// before taking the value.
template <typename T>
class [[nodiscard]] Result {
public:
    template <ValueFor<T> U>
    Result(U value) : value_(std::move(value))
    {
    }
    Result(Error error) : error_(std::move(error)) {}

    explicit operator bool() const { return value_.has_value(); }
    T& operator*() { return *value_; }
    const T& operator*() const { return *value_; }
    T* operator->() { return &*value_; }
    const T* operator->() const { return &*value_; }

    // Why there is no value; meaningless when there is one.
    const Error& error() const { return error_; }

private:
    std::optional<T> value_;
    Error error_{};
};

// A call that gives nothing but whether it succeeded.
template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : error_(std::move(error)), failed_(true) {}

    explicit operator bool() const { return !failed_; }
    const Error& error() const { return error_; }

private:
    Error error_{};
    bool failed_ = false;
};

}  // namespace port
