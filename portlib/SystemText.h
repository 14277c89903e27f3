// Text between the program and the system, both ways: the settings text
// for the Port library and the lines for stderr in the locale's encoding,
// and the system's messages as UTF-8 for the window. What differs by
// platform is in SystemTextPosix.cpp and SystemTextWin32.cpp.
//
// Text that the system gives: a message in the locale's encoding (LC_CTYPE)
// with names in it that are bytes, mostly UTF-8 whatever the locale. Read
// in pieces: a run of bytes beyond ASCII that is valid UTF-8 as a whole is
// UTF-8 (no real text of a single-byte or EUC locale is); else each
// character is what the locale reads, else UTF-8, else a byte that neither
// reads, shown as \xHH.
#pragma once

#include "ErrorText.h"
#include "Result.h"

#include <cstddef>
#include <span>
#include <string_view>

#ifndef _WIN32
#include <string>
#endif

namespace portlib {

enum class Reading { Locale, Utf8, Unreadable };

struct Piece {
    Reading reading;
    std::string_view bytes;
};

// The length of the valid UTF-8 sequence of two to four bytes at the
// start of `text`, or 0.
std::size_t utf8Sequence(std::string_view text);

// The length of the character the locale reads at the start of `text`, or 0.
std::size_t localeCharacter(std::string_view text);

// The `length` bytes of `text` from `at`, which the caller keeps within it:
// string_view::substr's check would throw, which the Windows programs,
// built without exceptions, must not reach.
constexpr std::string_view bytesAt(std::string_view text, std::size_t at, std::size_t length)
{
    return {text.data() + at, length};
}

// Calls `use(Piece)` for each piece of `text`, in order.
template <typename Use>
void forEachPiece(std::string_view text, Use use)
{
    const auto ascii = [](char c) { return static_cast<unsigned char>(c) < 0x80; };
    while (!text.empty()) {
        std::size_t run = 0;
        while (run < text.size() && ascii(text[run])) ++run;
        if (run > 0) {
            use(Piece{Reading::Locale, bytesAt(text, 0, run)});
            text.remove_prefix(run);
            continue;
        }
        while (run < text.size() && !ascii(text[run])) ++run;
        std::size_t valid = 0;
        for (std::size_t length = 0; valid < run && (length = utf8Sequence(bytesAt(text, valid, run - valid))) > 0;)
            valid += length;
        if (valid == run) {
            use(Piece{Reading::Utf8, bytesAt(text, 0, run)});
            text.remove_prefix(run);
            continue;
        }
        for (std::size_t at = 0; at < run;) {
            const std::string_view rest = bytesAt(text, at, run - at);
            Piece piece{Reading::Unreadable, bytesAt(rest, 0, 1)};
            if (const std::size_t length = localeCharacter(rest); length > 0)
                piece = {Reading::Locale, bytesAt(rest, 0, length)};
            else if (const std::size_t sequence = utf8Sequence(rest); sequence > 0)
                piece = {Reading::Utf8, bytesAt(rest, 0, sequence)};
            use(piece);
            at += piece.bytes.size();
        }
        text.remove_prefix(run);
    }
}

// "\xHH" for each byte of `bytes`.
ErrorText escaped(std::string_view bytes);

// The text as one line for stderr, which no text can steer the terminal
// with: UTF-8 in the locale's encoding where it can say it and else as
// UTF-8; a line break as a space; the other controls (C0, DEL, C1)
// escaped as the serial library's trace escapes them ("\t", "\x1b"), and
// unreadable bytes as "\xHH".
ErrorText forStderr(std::string_view text);

#ifdef _WIN32
// The system's UTF-16 text (a FormatMessageW message) as UTF-8; empty when
// it does not fit an ErrorText.
ErrorText fromSystemText(std::wstring_view text);
#else
// The text as UTF-8, for the window: each piece as read above, unreadable
// bytes escaped.
std::string fromLocaleText(std::string_view text);
#endif

// Writes the locale's 8-bit form of `text` into `converted`, zero-terminated
// (the system's ANSI code page on Windows); the error when a character has
// no form or the text does not fit.
Result<void> toLocaleText(std::wstring_view text, std::span<char> converted);

}  // namespace portlib
