#include "Accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCheckBox>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QTimer>

#include <dlfcn.h>

namespace {

// Qt's own interface for a check box reads a grayed box as checked and
// partially checked at once, and a screen reader that asks "checked?" first
// then says "checked". Here a grayed box is partially checked only.
class CheckBoxInterface final : public QAccessibleWidget {
public:
    explicit CheckBoxInterface(QCheckBox* box) : QAccessibleWidget(box, QAccessible::CheckBox) {}

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Name && box().accessibleName().isEmpty()) return QString(box().text()).remove('&');
        return QAccessibleWidget::text(kind);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.checkable = true;
        state.checked = box().checkState() == Qt::Checked;
        state.checkStateMixed = box().checkState() == Qt::PartiallyChecked;
        state.pressed = box().isDown();
        return state;
    }

    QStringList actionNames() const override { return QStringList(toggleAction()) + QAccessibleWidget::actionNames(); }

    void doAction(const QString& action) override
    {
        if (action == toggleAction())
            box().click();
        else
            QAccessibleWidget::doAction(action);
    }

private:
    [[nodiscard]] QCheckBox& box() const { return *static_cast<QCheckBox*>(widget()); }
};

class AnnouncerInterface final : public QAccessibleWidget {
public:
    explicit AnnouncerInterface(Announcer* announcer) : QAccessibleWidget(announcer, QAccessible::Notification) {}

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Name) return static_cast<Announcer*>(widget())->text();
        return QAccessibleWidget::text(kind);
    }
};

// Qt gives the class names of an object's classes in turn, its own first.
QAccessibleInterface* interfaceFor(const QString& className, QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    if (widget == nullptr) return nullptr;
    if (className == QLatin1String("QCheckBox")) return new CheckBoxInterface(static_cast<QCheckBox*>(widget));
    if (auto* announcer = dynamic_cast<Announcer*>(widget)) return new AnnouncerInterface(announcer);
    // The main window, a plain widget, would be a "filler" rather than a
    // frame; dialogs are of their own classes and come before QWidget.
    if (className == QLatin1String("QWidget") && widget->isWindow())
        return new QAccessibleWidget(widget, QAccessible::Window);
    return nullptr;
}

void tell(QCheckBox& box, QAccessible::State changed)
{
    QAccessibleStateChangeEvent event(&box, changed);
    QAccessible::updateAccessibility(&event);
}

// An AT-SPI reference to an object: the bus name and the object's path.
QDBusArgument reference(const QString& service, const QString& path)
{
    QDBusArgument argument;
    argument.beginStructure();
    argument << service << QDBusObjectPath(path);
    argument.endStructure();
    return argument;
}

// Qt 6.4's bridge passes a change of "partially checked" on to no one, and
// a reader that keeps the object's states would go on seeing the old one.
// This sends the AT-SPI event itself, as the bridge sends the others: on
// the bridge's own connection, from the object's path.
void tellIndeterminate(QCheckBox& box, bool indeterminate)
{
    const QDBusConnection bus(QStringLiteral("a11y"));  // the bridge's connection to the accessibility bus
    QAccessibleInterface* interface = QAccessible::queryAccessibleInterface(&box);
    if (!QAccessible::isActive() || !bus.isConnected() || interface == nullptr) return;
    const QString path =
        QStringLiteral("/org/a11y/atspi/accessible/") + QString::number(QAccessible::uniqueId(interface));
    QDBusMessage event =
        QDBusMessage::createSignal(path, QStringLiteral("org.a11y.atspi.Event.Object"), QStringLiteral("StateChanged"));
    event << QStringLiteral("indeterminate") << int{indeterminate} << 0
          << QVariant::fromValue(QDBusVariant(QVariant::fromValue(reference(bus.baseService(), path))))
          << QVariant::fromValue(reference(bus.baseService(), QStringLiteral("/org/a11y/atspi/accessible/root")));
    bus.send(event);
}

}  // namespace

void installAccessibleInterfaces()
{
    static const bool installed = (QAccessible::installFactory(&interfaceFor), true);
    (void)installed;
}

void tellStateChange(QCheckBox& box, Qt::CheckState before)
{
    const Qt::CheckState now = box.checkState();
    // Qt itself tells of a change between unchecked and either other state
    // (its `checked` turning on or off), with the box's checked state then.
    // "Partially checked" first: a reader that hears "checked" go off then
    // finds the box partially checked already.
    if ((before == Qt::PartiallyChecked) != (now == Qt::PartiallyChecked))
        tellIndeterminate(box, now == Qt::PartiallyChecked);
    const bool toldByQt = (before == Qt::Unchecked) != (now == Qt::Unchecked);
    if ((before == Qt::Checked) != (now == Qt::Checked) && !toldByQt) {
        QAccessible::State checked;
        checked.checked = true;
        tell(box, checked);
    }
}

Announcer::Announcer(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Announcer"));
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setGeometry(0, 0, 0, 0);
    hide();
}

void Announcer::announce(std::string_view text)
{
    text_ = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    // A screen reader speaks a notification as it shows.
    hide();
    show();
}

namespace {

constexpr char statusService[] = "org.a11y.Bus";
constexpr char statusPath[] = "/org/a11y/bus";
constexpr char statusInterface[] = "org.a11y.Status";

// Turns Qt 6.4's AT-SPI bridge on. The bridge offers no public way in: its
// instance is found by its exported name. On X11 it has connected to the
// accessibility bus at start already (the bus's address is on the root
// window) and waits for a call of its slot enabledChanged(true) that came
// before it listened. Elsewhere (Wayland) the object that asks the bus,
// DBusConnection, is asked again through its slot serviceRegistered: it is
// the bridge's fourth member after its two bases, as Qt 6.4 lays it out.
// Any other Qt, or an object of another class, is left as it is.
void turnBridgeOn()
{
    if (QAccessible::isActive() || QByteArray(qVersion()).left(4) != "6.4.") return;
    using Instance = QObject* (*)();
    const auto instance = reinterpret_cast<Instance>(dlsym(RTLD_DEFAULT, "_ZN20QSpiAccessibleBridge8instanceEv"));
    QObject* bridge = instance != nullptr ? instance() : nullptr;
    if (bridge == nullptr || qstrcmp(bridge->metaObject()->className(), "QSpiAccessibleBridge") != 0) return;
    if (QDBusConnection(QStringLiteral("a11y")).isConnected()) {
        QMetaObject::invokeMethod(bridge, "enabledChanged", Qt::QueuedConnection, Q_ARG(bool, true));
        return;
    }
    // QObject and QPlatformAccessibility, then the cache, the device event
    // controller and the adaptor (none while the bridge is off).
    struct Layout {
        void* objectBase[2];
        void* accessibilityBase[2];
        QObject* cache;
        QObject* deviceEventController;
        QObject* adaptor;
        QObject* connection;
    };
    QObject* asker = reinterpret_cast<const Layout*>(bridge)->connection;
    if (asker != nullptr && qstrcmp(asker->metaObject()->className(), "DBusConnection") == 0)
        QMetaObject::invokeMethod(asker, "serviceRegistered", Qt::QueuedConnection);
}

// Once the bridge has joined, the reader learns where the focus is, as it
// would have from the window's activation.
class FocusTeller final : public QAccessible::ActivationObserver {
public:
    void accessibilityActiveChanged(bool active) override
    {
        if (!active) return;
        // After the bridge has registered the program, which follows.
        QTimer::singleShot(0, qApp, [] {
            QWidget* focus = QApplication::focusWidget();
            if (focus == nullptr) return;
            QAccessibleEvent event(focus, QAccessible::Focus);
            QAccessible::updateAccessibility(&event);
        });
    }
};

}  // namespace

ScreenReaderWatch::ScreenReaderWatch(QObject* parent) : QObject(parent)
{
    static FocusTeller focusTeller;
    QAccessible::installActivationObserver(&focusTeller);
    QDBusConnection::sessionBus().connect(
        QLatin1String(statusService), QLatin1String(statusPath), QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("PropertiesChanged"), this, SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
}

void ScreenReaderWatch::propertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList&)
{
    if (interface != QLatin1String(statusInterface)) return;
    if (changed.value(QStringLiteral("IsEnabled")).toBool() ||
        changed.value(QStringLiteral("ScreenReaderEnabled")).toBool())
        turnBridgeOn();
}
