#include "StatusText.h"

#include <algorithm>
#include <cstring>

namespace port {

std::int16_t writeStatus(std::initializer_list<std::string_view> parts, char* out, std::int16_t size)
{
    if (out == nullptr || size < 1) return 0;
    const std::size_t room = static_cast<std::size_t>(size) - 1;
    std::size_t length = 0;
    for (const std::string_view part : parts) {
        std::size_t taken = std::min(part.size(), room - length);
        // Back to the start of the character that the cut would split: a
        // byte 10xxxxxx continues one. Each part is whole UTF-8 text.
        if (taken < part.size())
            while (taken > 0 && (static_cast<unsigned char>(part[taken]) & 0xC0) == 0x80) --taken;
        std::memcpy(out + length, part.data(), taken);
        length += taken;
        if (taken < part.size()) break;
    }
    out[length] = '\0';
    return static_cast<std::int16_t>(length);
}

}  // namespace port
