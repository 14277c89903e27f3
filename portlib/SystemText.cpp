#include "SystemText.h"

#include <array>
#include <climits>
#include <cwchar>

namespace portlib {
namespace {

// How many bytes must follow this lead byte. Continuation bytes, 0xC0, 0xC1 and 0xF5 upwards can
// start no valid sequence and give 0, as ASCII does.
std::size_t continuations(unsigned char lead)
{
    if (lead >= 0xC2 && lead <= 0xDF) return 1;
    if (lead >= 0xE0 && lead <= 0xEF) return 2;
    if (lead >= 0xF0 && lead <= 0xF4) return 3;
    return 0;
}

#ifndef _WIN32
// The UTF-8 piece in the locale's encoding, or nothing when the locale
// cannot say one of its characters.
bool toLocale(std::string_view utf8, ErrorText& out)
{
    // Collected apart, so that a failure halfway leaves `out` untouched for the caller's fallback.
    ErrorText converted;
    std::mbstate_t state{};
    while (!utf8.empty()) {
        // The input must be whole valid sequences, as forEachPiece() provides: a length of 0 would
        // never end the loop.
        const std::size_t length = utf8Sequence(utf8);
        const auto lead = static_cast<unsigned char>(utf8[0]);
        char32_t code = lead & (0x7FU >> (length + 1));
        for (std::size_t i = 1; i < length; ++i) code = (code << 6) | (static_cast<unsigned char>(utf8[i]) & 0x3FU);
        std::array<char, MB_LEN_MAX> bytes{};
        const std::size_t size = std::wcrtomb(bytes.data(), static_cast<wchar_t>(code), &state);
        if (size == static_cast<std::size_t>(-1)) return false;
        converted += std::string_view(bytes.data(), size);
        utf8.remove_prefix(length);
    }
    out += converted;
    return true;
}
#endif

// C1 controls (U+0080 to U+009F), which some terminals obey as they do ESC
// and a letter: C2 80 to C2 9F in UTF-8, one byte of 0x80 to 0x9F in a
// locale such as ISO 8859-1.
bool c1InUtf8(std::string_view sequence)
{
    return sequence.size() == 2 && static_cast<unsigned char>(sequence[0]) == 0xC2 &&
           static_cast<unsigned char>(sequence[1]) <= 0x9F;
}

bool c1InLocale(std::string_view character)
{
    wchar_t code = 0;
    std::mbstate_t state{};
    return std::mbrtowc(&code, character.data(), character.size(), &state) == character.size() && code >= 0x80 &&
           code <= 0x9F;
}

// An ASCII byte; a line break as a space, since a message of several
// lines (the system's, a library's) reads best as one; another control
// written as the serial library's trace writes it: \t, else \xHH.
void appendAscii(char c, ErrorText& line)
{
    if (c >= 0x20 && c != 0x7F) {
        line += std::string_view(&c, 1);
        return;
    }
    switch (c) {
    case '\n':
    case '\r': line += " "; return;
    case '\t': line += "\\t"; return;
    default: line += escaped(std::string_view(&c, 1)); return;
    }
}

// Well-formed UTF-8 in the locale's encoding where it can say it, else as
// it is.
void appendUtf8(std::string_view utf8, ErrorText& line)
{
#ifndef _WIN32
    if (toLocale(utf8, line)) return;
#endif
    line += utf8;
}

}  // namespace

std::size_t utf8Sequence(std::string_view text)
{
    if (text.empty()) return 0;
    const auto lead = static_cast<unsigned char>(text[0]);
    const std::size_t more = continuations(lead);
    // A sequence cut off by the end of the text counts as none, which also keeps the reads below
    // in range.
    if (more == 0 || text.size() <= more) return 0;
    for (std::size_t i = 1; i <= more; ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0U) != 0x80U) return 0;
    const auto second = static_cast<unsigned char>(text[1]);
    // Overlong forms, surrogates and beyond U+10FFFF.
    if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) || (lead == 0xF0 && second < 0x90) ||
        (lead == 0xF4 && second > 0x8F))
        return 0;
    return more + 1;
}

std::size_t localeCharacter(std::string_view text)
{
    std::mbstate_t state{};
    const std::size_t length = std::mbrtowc(nullptr, text.data(), text.size(), &state);
    // mbrtowc reports an invalid or incomplete character as (size_t)-1 or -2, which both exceed
    // the text's size.
    return length == 0 || length > text.size() ? 0 : length;
}

ErrorText escaped(std::string_view bytes)
{
    static constexpr char hex[] = "0123456789abcdef";
    ErrorText text;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        const std::array<char, 4> escape{'\\', 'x', hex[byte >> 4], hex[byte & 0xF]};
        text += std::string_view(escape.data(), escape.size());
    }
    return text;
}

ErrorText forStderr(std::string_view text)
{
    ErrorText line;
    forEachPiece(text, [&line](const Piece& piece) {
        const std::string_view bytes = piece.bytes;
        switch (piece.reading) {
        case Reading::Locale:
            // A run of ASCII, or one character beyond it.
            if (static_cast<unsigned char>(bytes[0]) < 0x80) {
                for (const char c : bytes) appendAscii(c, line);
            } else if (c1InLocale(bytes)) {
                line += escaped(bytes);
            } else {
                line += bytes;
            }
            return;
        case Reading::Utf8: {
            std::size_t said = 0;
            for (std::size_t at = 0; at < bytes.size();) {
                const std::size_t length = utf8Sequence(bytesAt(bytes, at, bytes.size() - at));
                if (c1InUtf8(bytesAt(bytes, at, length))) {
                    appendUtf8(bytesAt(bytes, said, at - said), line);
                    line += escaped(bytesAt(bytes, at, length));
                    said = at + length;
                }
                at += length;
            }
            appendUtf8(bytesAt(bytes, said, bytes.size() - said), line);
            return;
        }
        case Reading::Unreadable: line += escaped(bytes); return;
        }
    });
    return line;
}

}  // namespace portlib
