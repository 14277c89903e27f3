// UTF-8 text as the zero-terminated UTF-16 that Windows takes, held in place
// rather than on the heap: room for any caption, error or description, which
// are never longer than an ErrorText (no character takes more UTF-16 units
// than UTF-8 bytes).
#pragma once

#include "ErrorText.h"

#include <windows.h>

#include <array>
#include <cstddef>
#include <string_view>

struct WideText {
    std::array<wchar_t, portlib::ErrorText::capacity + 1> text{};
    std::size_t length = 0;  // without the terminating zero
    [[nodiscard]] const wchar_t* c_str() const { return text.data(); }
};

// Empty when the text would not fit.
inline WideText fromUtf8(std::string_view utf8)
{
    WideText wide;
    wide.length =
        static_cast<std::size_t>(MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                                     wide.text.data(), static_cast<int>(wide.text.size()) - 1));
    return wide;
}
