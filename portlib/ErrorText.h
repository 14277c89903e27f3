// The text of an error, held in place rather than on the heap. The binding,
// the handlers and the windows build it and pass it on, inside a Result
// (Result.h), with no code that can throw, which lets the Windows programs
// leave the C++ runtime's exception machinery out (see monitor/CMakeLists.txt).
#pragma once

#include "Utf8.h"

#include <array>
#include <charconv>
#include <cstddef>
#include <string_view>

namespace portlib {

class ErrorText {
public:
    ErrorText() = default;

    // The parts one after the other: texts and numbers.
    template <typename... Parts>
    explicit ErrorText(const Parts&... parts)
    {
        ((*this += parts), ...);
    }

    // Text beyond the capacity is cut off, at a character's start: the
    // facts come first in every message.
    ErrorText& operator+=(std::string_view text)
    {
        const std::size_t length = text::wholeCharacters(text, capacity - size_);
        text.copy(text_.data() + size_, length);
        size_ += length;
        text_[size_] = '\0';
        return *this;
    }

    ErrorText& operator+=(const ErrorText& text) { return *this += text.view(); }

    ErrorText& operator+=(unsigned long number)
    {
        std::array<char, 24> digits{};
        const char* end = std::to_chars(digits.data(), digits.data() + digits.size(), number).ptr;
        return *this += std::string_view(digits.data(), static_cast<std::size_t>(end - digits.data()));
    }

    [[nodiscard]] bool empty() const { return size_ == 0; }
    [[nodiscard]] std::string_view view() const { return {text_.data(), size_}; }
    // Zero-terminated.
    [[nodiscard]] const char* c_str() const { return text_.data(); }

    static constexpr std::size_t capacity = 1023;

private:
    std::array<char, capacity + 1> text_{};
    std::size_t size_ = 0;
};

}  // namespace portlib
