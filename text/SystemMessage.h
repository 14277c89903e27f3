// Windows' messages for an error code (FormatMessage's), made fit to stand
// inside a sentence of ours: both the binding's load errors and the serial
// library's trace show them so.
#pragma once

#include <string_view>

namespace text {

// `message` without the line break, blanks and full stop that end it.
template <typename Char>
constexpr std::basic_string_view<Char> trimmedMessage(std::basic_string_view<Char> message)
{
    while (!message.empty() && (message.back() == Char('\n') || message.back() == Char('\r') ||
                                message.back() == Char(' ') || message.back() == Char('.')))
        message.remove_suffix(1);
    return message;
}

// `message` in pieces to `append`, each "%1" in it (the file that a message
// such as "Bad EXE format for %1" names as an insert) given as `insert`.
template <typename Char, typename Append>
constexpr void fillInserts(std::basic_string_view<Char> message, std::basic_string_view<Char> insert, Append append)
{
    constexpr Char marker[] = {Char('%'), Char('1')};
    const std::basic_string_view<Char> one(marker, 2);
    for (auto at = message.find(one); at != std::basic_string_view<Char>::npos; at = message.find(one)) {
        append(std::basic_string_view<Char>(message.data(), at));
        append(insert);
        message.remove_prefix(at + 2);
    }
    append(message);
}

}  // namespace text
