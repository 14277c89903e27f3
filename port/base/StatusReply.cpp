/*
 * Joins pieces of text in a fixed buffer, cut in the first one that does not fit whole.
 */
#include "StatusReply.h"

#include <Utf8.h>

#include <cstring>

namespace port {

std::int16_t writeStatus(std::initializer_list<std::string_view> parts, char* out, std::int16_t size)
{
    if (out == nullptr || size < 1) return 0;
    const std::size_t room = static_cast<std::size_t>(size) - 1;
    std::size_t length = 0;
    for (const std::string_view part : parts) {
        // Each part is whole UTF-8 text.
        const std::size_t taken = text::wholeCharacters(part, room - length);
        std::memcpy(out + length, part.data(), taken);
        length += taken;
        // Without this a shorter later part could still fit and follow the cut, as if nothing were
        // missing.
        if (taken < part.size()) break;
    }
    out[length] = '\0';
    return static_cast<std::int16_t>(length);
}

}  // namespace port
