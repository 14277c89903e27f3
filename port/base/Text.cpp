/*
 * Fills a fixed buffer. Each append overload ends in append(std::string_view), which cuts, copies
 * and closes with a NUL, so the limit is kept in that one place; copying goes through operator=
 * instead.
 */
#include "Text.h"

#include <charconv>
#include <cstring>

namespace port {

Text::Text(std::string_view text)
{
    bytes_[0] = '\0';
    append(text);
}

Text::Text(const char* text) : Text(std::string_view(text)) {}

Text::Text(const Text& other) { *this = other; }

Text& Text::operator=(const Text& other)
{
    if (this == &other) return *this;
    // The + 1 takes the closing NUL along.
    std::memmove(bytes_, other.bytes_, other.size_ + 1);
    size_ = other.size_;
    cut_ = other.cut_;
    return *this;
}

Text& Text::append(std::string_view text)
{
    // size_ stays at or below capacity, so the subtraction cannot wrap.
    const std::size_t taken = text::wholeCharacters(text, capacity - size_);
    if (taken < text.size()) cut_ = true;
    std::memmove(bytes_ + size_, text.data(), taken);
    size_ += taken;
    bytes_[size_] = '\0';
    return *this;
}

Text& Text::append(char c) { return append(std::string_view(&c, 1)); }

Text& Text::append(const char* text) { return append(std::string_view(text)); }

Text& Text::append(const Text& text)
{
    cut_ = cut_ || text.cut_;
    return append(text.view());
}

Text& Text::appendSigned(long long number)
{
    // The longest value, -9223372036854775808, has 20 characters, so to_chars cannot run out of
    // room and its error goes unchecked.
    char digits[24];
    const auto written = std::to_chars(digits, digits + sizeof digits, number);
    return append(std::string_view(digits, static_cast<std::size_t>(written.ptr - digits)));
}

Text& Text::appendUnsigned(unsigned long long number)
{
    char digits[24];
    const auto written = std::to_chars(digits, digits + sizeof digits, number);
    return append(std::string_view(digits, static_cast<std::size_t>(written.ptr - digits)));
}

}  // namespace port
