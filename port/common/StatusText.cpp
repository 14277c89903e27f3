#include "StatusText.h"

#include <algorithm>
#include <cstring>

namespace port {

std::string badSettingsText(const char* given)
{
    const std::string shown = given != nullptr ? '"' + std::string(given) + '"' : "(none)";
    return std::string(noPortOpen) + ": the settings " + shown +
           " are not of the form COMn,baud,parity,data,stop, e.g. COM1,1200,N,8,1";
}

std::int16_t writeStatus(std::string_view text, char* out, std::int16_t size)
{
    if (out == nullptr || size < 1) return 0;
    std::size_t length = std::min(text.size(), static_cast<std::size_t>(size) - 1);
    // Back to the start of the character that the cut would split: a byte
    // 10xxxxxx continues one.
    if (length < text.size())
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
    std::memcpy(out, text.data(), length);
    out[length] = '\0';
    return static_cast<std::int16_t>(length);
}

}  // namespace port
