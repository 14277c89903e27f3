#include "MixedStateStyle.h"

#include "Design.h"

#include <QPainter>
#include <QStyleOption>

#include <algorithm>

MixedStateStyle::MixedStateStyle(const QString& base) : QProxyStyle(base) {}

void MixedStateStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                    const QWidget* widget) const
{
    if (element != PE_IndicatorCheckBox || !(option->state & State_NoChange)) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    // The empty box as the style draws it, frame, fill and focus alike,
    // then a bar across it in the colour the style gives the tick, so that
    // it reads in any theme, dark on light and light on dark, as desktops
    // draw the mixed state. It crosses the tick's place only where the two
    // strokes of a tick would, so it can't be taken for one.
    QStyleOption empty(*option);
    empty.state &= ~State_NoChange;
    empty.state |= State_Off;
    QProxyStyle::drawPrimitive(element, &empty, painter, widget);

    const QRect box = option->rect;
    const int size = std::min(box.width(), box.height());
    const int inset = (size + 2) / 4;
    const int thickness = std::max(1, size / 6);
    const QRect mark(box.left() + inset, box.top() + (box.height() - thickness) / 2, box.width() - 2 * inset,
                     thickness);
    const QPalette::ColorGroup group = option->state & State_Enabled ? QPalette::Active : QPalette::Disabled;
    painter->fillRect(mark, option->palette.color(group, QPalette::Text));
}

QStyle* formStyle() { return new MixedStateStyle(QStringLiteral("Windows")); }

QFont formFont()
{
    namespace design = monitor::design;
    QFont font(QString::fromUtf8(design::font.face.data(), static_cast<qsizetype>(design::font.face.size())));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(design::font.hundredthsOfAPoint / 100.0);
    font.setWeight(static_cast<QFont::Weight>(design::font.weight));
    return font;
}
