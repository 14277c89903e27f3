// The system's text for the window: Qt's own fromLocal8Bit reads UTF-8
// whatever the locale says.
#include "Form1.h"
#include "SystemText.h"

#include <cwchar>

QString fromLocaleText(std::string_view text)
{
    QString shown;
    monitor::forEachPiece(text, [&shown](const monitor::Piece& piece) {
        const auto size = static_cast<qsizetype>(piece.bytes.size());
        switch (piece.reading) {
        case monitor::Reading::Locale: {
            std::mbstate_t state{};
            for (std::string_view rest = piece.bytes; !rest.empty();) {
                wchar_t character = 0;
                const std::size_t length = std::mbrtowc(&character, rest.data(), rest.size(), &state);
                if (length == 0 || length > rest.size()) break;
                shown += QString::fromWCharArray(&character, 1);
                rest.remove_prefix(length);
            }
            return;
        }
        case monitor::Reading::Utf8: shown += QString::fromUtf8(piece.bytes.data(), size); return;
        case monitor::Reading::Unreadable: shown += QString::fromLatin1(monitor::escaped(piece.bytes).c_str()); return;
        }
    });
    return shown;
}
