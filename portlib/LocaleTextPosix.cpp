// The settings text in the locale's multibyte encoding (LC_CTYPE), as set by
// the program at start.
#include "Module1.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cwchar>

namespace portlib {

ErrorText toLocaleText(std::wstring_view text, std::span<char> converted)
{
    std::mbstate_t state{};
    std::size_t length = 0;
    // Each character, then the terminating zero, which also ends any shift
    // state that the encoding keeps.
    const auto put = [&](wchar_t character) {
        std::array<char, MB_LEN_MAX> bytes{};
        const std::size_t size = std::wcrtomb(bytes.data(), character, &state);
        if (size == static_cast<std::size_t>(-1))
            return ErrorText(
                "The port settings string has a character that the locale's encoding "
                "cannot represent");
        if (length + size > converted.size())
            return ErrorText("The port settings string is longer than ", converted.size() - 1,
                             " bytes in the locale's encoding");
        std::copy_n(bytes.begin(), size, converted.begin() + static_cast<std::ptrdiff_t>(length));
        length += size;
        return ErrorText();
    };
    for (const wchar_t character : text)
        if (ErrorText error = put(character); !error.empty()) return error;
    return put(L'\0');
}

}  // namespace portlib
