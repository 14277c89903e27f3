#include "Display.h"

#include <QGuiApplication>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// What the platform said first while it tried to open the display: the
// cause, before what followed from it.
QString firstWarning;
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
        if (firstWarning.isEmpty() && QByteArray(context.category).startsWith("qt.qpa"))
            firstWarning = message.simplified();
        return;
    }
    const QString reason = firstWarning.isEmpty() ? message.section('\n', 0, 0).simplified() : firstWarning;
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
    const QtMessageHandler previous = qInstallMessageHandler(onMessage);
    auto application = std::make_unique<QApplication>(argc, argv);
    qInstallMessageHandler(previous);
    return application;
}

bool nobodyCanAnswer()
{
    const QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
}
