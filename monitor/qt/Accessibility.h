// What a screen reader learns of the window beyond what Qt tells by itself:
// the window as a frame, a grayed box as partially checked (and not also
// checked), an input line's change away from the focus spoken as an
// announcement, and a screen reader that starts after the program.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>

#include <string_view>

class QCheckBox;

// Installs the accessible interfaces of the window and of its check boxes.
// Before any widget is made.
void installAccessibleInterfaces();

// Tells a screen reader what changed when `box` went from `before` to its
// present state, for the box that has the focus: Qt tells only of `checked`
// turning on or off, which a grayed box no longer is.
void tellStateChange(QCheckBox& box, Qt::CheckState before);

// A hidden object of the notification role: a screen reader speaks its name
// when it shows, wherever the focus is. It takes no room and no focus.
class Announcer final : public QWidget {
public:
    explicit Announcer(QWidget* parent);
    void announce(std::string_view text);
    [[nodiscard]] const QString& text() const { return text_; }

private:
    QString text_;
};

// Qt 6.4's AT-SPI bridge asks the accessibility bus whether a screen reader
// runs once, at start, and never again: a reader started after the program
// would never hear it. This follows the bus's IsEnabled and
// ScreenReaderEnabled and has the bridge ask again when either changes.
class ScreenReaderWatch final : public QObject {
    Q_OBJECT
public:
    explicit ScreenReaderWatch(QObject* parent);

private slots:
    void propertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated);
};
