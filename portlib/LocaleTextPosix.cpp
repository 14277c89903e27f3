// The settings text in the locale's multibyte encoding (LC_CTYPE), as set by
// the program at start.
#include "Module1.h"

#include <cwchar>

namespace portlib {

std::string toLocaleText(std::wstring_view text)
{
    const std::wstring terminated(text);
    const wchar_t* source = terminated.c_str();
    std::mbstate_t state{};
    const std::size_t length = std::wcsrtombs(nullptr, &source, 0, &state);
    if (length == static_cast<std::size_t>(-1))
        throw BindingError(
            "The port settings string has a character that the locale's encoding cannot "
            "represent");
    std::string converted(length, '\0');
    source = terminated.c_str();
    state = {};
    std::wcsrtombs(converted.data(), &source, length + 1, &state);
    return converted;
}

}  // namespace portlib
