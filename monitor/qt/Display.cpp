#include "Display.h"

#include <QGuiApplication>
#include <QList>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// What the platform said while it tried to open the display, kept until
// it is known whether the display opened: then said as usual, or else its
// first line, the cause, is the reason given.
struct Said {
    QtMsgType type;
    QByteArray category;
    QString message;
};
QList<Said> platformSaid;
QtMessageHandler previous = nullptr;
const char* programName = "";

std::string variable(const char* name)
{
    const char* value = std::getenv(name);
    if (value == nullptr) return std::string(name) + " unset";
    return std::string(name) + "=\"" + value + "\"";
}

void onMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type != QtFatalMsg) {
        if (QByteArray(context.category).startsWith("qt.qpa"))
            platformSaid.append({type, context.category, message});
        else
            previous(type, context, message);
        return;
    }
    const QString reason = platformSaid.isEmpty() ? message.section('\n', 0, 0).simplified()
                                                  : platformSaid.first().message.simplified();
    std::fprintf(stderr, "%s: no display could be opened (%s, %s, %s): %s\n", programName,
                 variable("QT_QPA_PLATFORM").c_str(), variable("DISPLAY").c_str(),
                 variable("WAYLAND_DISPLAY").c_str(), reason.toLocal8Bit().constData());
    std::fflush(stderr);
    _exit(EXIT_FAILURE);
}

}  // namespace

std::unique_ptr<QApplication> openApplication(int& argc, char* argv[])
{
    programName = argc > 0 ? argv[0] : "";
    if (const char* slash = std::strrchr(programName, '/')) programName = slash + 1;
    previous = qInstallMessageHandler(onMessage);
    auto application = std::make_unique<QApplication>(argc, argv);
    qInstallMessageHandler(previous);
    for (const Said& said : platformSaid) {
        const QMessageLogContext context(nullptr, 0, nullptr, said.category.constData());
        previous(said.type, context, said.message);
    }
    platformSaid.clear();
    return application;
}

bool nobodyCanAnswer()
{
    const QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
}
