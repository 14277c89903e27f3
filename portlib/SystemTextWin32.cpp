// Windows' text both ways: the settings text into the system's ANSI code
// page, as Port libraries for Windows expect their 8-bit text, and the
// system's UTF-16 messages out of it as UTF-8.
#include "SystemText.h"

#include <windows.h>

#include <array>

// Vista's; passed only when the ANSI code page is UTF-8, which no Windows
// before 10 has.
#ifndef WC_ERR_INVALID_CHARS
#define WC_ERR_INVALID_CHARS 0x00000080
#endif

namespace portlib {

ErrorText fromSystemText(std::wstring_view text)
{
    std::array<char, ErrorText::capacity> utf8{};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(),
                                         static_cast<int>(utf8.size()), nullptr, nullptr);
    return size > 0 ? ErrorText(std::string_view(utf8.data(), static_cast<std::size_t>(size))) : ErrorText();
}

Result<void> toLocaleText(std::wstring_view text, std::span<char> converted)
{
    if (text.empty()) {
        converted[0] = '\0';
        return {};
    }
    // Without WC_NO_BEST_FIT_CHARS a character with no form would quietly
    // become a look-alike ("COM1" from a fullwidth "ＣＯＭ1"). UTF-8 has a
    // form for every character and takes neither that flag nor the check.
    const bool utf8 = GetACP() == CP_UTF8;
    const DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    BOOL usedDefault = FALSE;
    const int size = static_cast<int>(text.size());
    const int length =
        WideCharToMultiByte(CP_ACP, flags, text.data(), size, nullptr, 0, nullptr, utf8 ? nullptr : &usedDefault);
    if (length == 0 || usedDefault)
        return ErrorText(
            "The port settings string has a character that the system's ANSI code page cannot "
            "represent");
    if (static_cast<std::size_t>(length) >= converted.size())
        return ErrorText("The port settings string is longer than ", converted.size() - 1,
                         " bytes in the system's ANSI code page");
    WideCharToMultiByte(CP_ACP, flags, text.data(), size, converted.data(), length, nullptr, nullptr);
    converted[static_cast<std::size_t>(length)] = '\0';
    return {};
}

}  // namespace portlib
