#include "Display.h"

#include <QGuiApplication>
#include <QList>

#include <unistd.h>

#include <csignal>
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

// A display that takes the connection and never answers would hold the
// start for ever.
constexpr unsigned secondsToReachTheDisplay = 10;

std::string variable(const char* name)
{
    const char* value = std::getenv(name);
    if (value == nullptr) return std::string(name) + " unset";
    return std::string(name) + "=\"" + value + "\"";
}

std::string noDisplay(const std::string& reason)
{
    return std::string(programName) + ": no display could be opened (" + variable("QT_QPA_PLATFORM") + ", " +
           variable("DISPLAY") + ", " + variable("WAYLAND_DISPLAY") + "): " + reason + "\n";
}

// Made before the alarm is set: the handler only writes it.
std::string noAnswer;

void onNoAnswer(int)
{
    [[maybe_unused]] const auto written = write(STDERR_FILENO, noAnswer.data(), noAnswer.size());
    _exit(EXIT_FAILURE);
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
    const QString reason =
        platformSaid.isEmpty() ? message.section('\n', 0, 0).simplified() : platformSaid.first().message.simplified();
    std::fputs(noDisplay(reason.toLocal8Bit().toStdString()).c_str(), stderr);
    std::fflush(stderr);
    _exit(EXIT_FAILURE);
}

}  // namespace

std::unique_ptr<QApplication> openApplication(int& argc, char* argv[])
{
    programName = argc > 0 ? argv[0] : "";
    if (const char* slash = std::strrchr(programName, '/')) programName = slash + 1;
    previous = qInstallMessageHandler(onMessage);
    noAnswer = noDisplay("no answer within " + std::to_string(secondsToReachTheDisplay) + " s");
    std::signal(SIGALRM, onNoAnswer);
    alarm(secondsToReachTheDisplay);
    auto application = std::make_unique<QApplication>(argc, argv);
    alarm(0);
    std::signal(SIGALRM, SIG_DFL);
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
