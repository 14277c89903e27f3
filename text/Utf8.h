// Cutting UTF-8 text to fit, for everything built here that does: the tool's
// messages and window texts, the Port libraries' STATUS and trace. A cut
// never splits a character, which would leave a byte that no reader shows.
#pragma once

#include <cstddef>
#include <string_view>

namespace text {

// The most of `text` that a cut after `count` bytes keeps whole: the cut
// goes back to the start of the character it would split (a byte 10xxxxxx
// continues one).
constexpr std::size_t wholeCharacters(std::string_view text, std::size_t count)
{
    if (count >= text.size()) return text.size();
    while (count > 0 && (static_cast<unsigned char>(text[count]) & 0xC0) == 0x80) --count;
    return count;
}

}  // namespace text
