// A text kept in place, of at most Text::capacity bytes: the serial
// libraries make their texts without the heap, so that nothing in them can
// fail to allocate (and the Windows DLL links none of the C++ runtime's
// exception machinery that std::string's failures bring). What does not fit
// is cut at a UTF-8 character boundary, and the text says that it was cut.
#pragma once

#include <Utf8.h>

#include <concepts>
#include <cstddef>
#include <string_view>
#include <type_traits>

namespace port {

// An integer to be written in decimal: anything integral but a character or
// a truth value. An unsigned char (a protocol byte) is a number too.
template <typename T>
concept Number = std::integral<T> && !std::same_as<T, char> && !std::same_as<T, bool>;

class Text {
public:
    // Bytes of text, the closing NUL not counted. Paths, URLs and the port's
    // condition in words are all far shorter.
    static constexpr std::size_t capacity = 1023;

    // Only the text is set, not the room after it.
    Text() { bytes_[0] = '\0'; }
    Text(std::string_view text);
    Text(const char* text);
    // Copies only the text, not the room after it.
    Text(const Text& other);
    Text& operator=(const Text& other);

    Text& append(std::string_view text);
    Text& append(char c);
    Text& append(const char* text);
    // A text that was cut leaves this one cut too.
    Text& append(const Text& text);
    template <Number N>
    Text& append(N number)
    {
        if constexpr (std::is_signed_v<N>)
            return appendSigned(number);
        else
            return appendUnsigned(number);
    }

    template <typename Part>
    Text& operator+=(const Part& part)
    {
        return append(part);
    }
    template <typename Part>
    friend Text operator+(Text text, const Part& part)
    {
        return text.append(part);
    }
    friend Text operator+(std::string_view left, const Text& right) { return Text(left).append(right); }

    const char* c_str() const { return bytes_; }
    const char* data() const { return bytes_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // Whether something appended did not fit whole.
    bool cut() const { return cut_; }

    void clear()
    {
        size_ = 0;
        cut_ = false;
        bytes_[0] = '\0';
    }

    std::string_view view() const { return {bytes_, size_}; }
    operator std::string_view() const { return view(); }

    friend bool operator==(const Text& a, const Text& b) { return a.view() == b.view(); }
    friend bool operator==(const Text& a, std::string_view b) { return a.view() == b; }
    friend bool operator==(const Text& a, const char* b) { return a.view() == b; }

private:
    Text& appendSigned(long long number);
    Text& appendUnsigned(unsigned long long number);

    char bytes_[capacity + 1];
    std::size_t size_ = 0;
    bool cut_ = false;
};

// The first `count` bytes of `text`, or all of it; and `text` from `at` on,
// or nothing: string_view's substr() without its range check, which throws.
constexpr std::string_view head(std::string_view text, std::size_t count)
{
    return {text.data(), count < text.size() ? count : text.size()};
}
constexpr std::string_view tail(std::string_view text, std::size_t at)
{
    return at < text.size() ? std::string_view(text.data() + at, text.size() - at) : std::string_view();
}

// The parts one after another: texts, characters and numbers.
template <typename... Parts>
Text join(const Parts&... parts)
{
    Text text;
    (text.append(parts), ...);
    return text;
}

}  // namespace port
