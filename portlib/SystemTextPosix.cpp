// The locale's multibyte encoding (LC_CTYPE), as set by the program at
// start, both ways: the settings text into it, the system's messages out of
// it. (Qt's own fromLocal8Bit reads UTF-8 whatever the locale says.)
#include "SystemText.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cwchar>

namespace portlib {
namespace {

void appendUtf8(std::string& text, char32_t code)
{
    const auto byte = [&text](char32_t bits) { text += static_cast<char>(bits); };
    if (code < 0x80) {
        byte(code);
    } else if (code < 0x800) {
        byte(0xC0 | (code >> 6));
        byte(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        byte(0xE0 | (code >> 12));
        byte(0x80 | ((code >> 6) & 0x3F));
        byte(0x80 | (code & 0x3F));
    } else {
        byte(0xF0 | (code >> 18));
        byte(0x80 | ((code >> 12) & 0x3F));
        byte(0x80 | ((code >> 6) & 0x3F));
        byte(0x80 | (code & 0x3F));
    }
}

}  // namespace

std::string fromLocaleText(std::string_view text)
{
    std::string utf8;
    forEachPiece(text, [&utf8](const Piece& piece) {
        switch (piece.reading) {
        case Reading::Locale: {
            std::mbstate_t state{};
            for (std::string_view rest = piece.bytes; !rest.empty();) {
                wchar_t character = 0;
                const std::size_t length = std::mbrtowc(&character, rest.data(), rest.size(), &state);
                if (length == 0 || length > rest.size()) break;
                appendUtf8(utf8, static_cast<char32_t>(character));
                rest.remove_prefix(length);
            }
            return;
        }
        case Reading::Utf8: utf8 += piece.bytes; return;
        case Reading::Unreadable: utf8 += escaped(piece.bytes).view(); return;
        }
    });
    return utf8;
}

Result<void> toLocaleText(std::wstring_view text, std::span<char> converted)
{
    std::mbstate_t state{};
    std::size_t length = 0;
    // Each character, then the terminating zero, which also ends any shift
    // state that the encoding keeps.
    const auto put = [&](wchar_t character) -> Result<void> {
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
        return {};
    };
    for (const wchar_t character : text)
        if (Result<void> written = put(character); !written) return written;
    return put(L'\0');
}

}  // namespace portlib
