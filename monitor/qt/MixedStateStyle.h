// How the window is drawn: the toolkit's style, except that a grayed
// (partially checked) box shows a bar across its indicator instead of the
// style's own mixed mark (the "Windows" style draws that as the checked tick
// on a hatched square, which at 1x looks checked), and the design's font.
#pragma once

#include <QFont>
#include <QProxyStyle>

class MixedStateStyle final : public QProxyStyle {
public:
    explicit MixedStateStyle(const QString& base);

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override;
};

// The style the window is drawn in: Qt's "Windows" style, the closest to
// the classic look, with the grayed box above. The application owns it.
QStyle* formStyle();

// The window's font, as the design gives it.
QFont formFont();
