// ostrel1 / ostrel2: the Vorlan line monitor on one serial port.
#include "Accessibility.h"
#include "Arguments.h"
#include "CloseOnSignals.h"
#include "Deliverable.h"
#include "Design.h"
#include "Display.h"
#include "Form1.h"
#include "MixedStateStyle.h"

#include "Loader.h"
#include "Module1.h"

#include <QApplication>
#include <QDirIterator>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QResource>

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace {

// --help and --version on stdout, anything else refused on stderr with
// status 2: before the port is opened.
int answer(monitor::Invocation invocation)
{
    using monitor::Invocation;
    const auto line = invocation == Invocation::Version
                          ? monitor::versionLine(monitor::deliverableName, monitor::version)
                          : monitor::usage(monitor::deliverableName, monitor::portSettings);
    std::FILE* stream = invocation == Invocation::Refused ? stderr : stdout;
    std::fprintf(stream, "%s\n", line.c_str());
    std::fflush(stream);
    return invocation == Invocation::Refused ? 2 : EXIT_SUCCESS;
}

// The window's icon, compiled in at the sizes window managers ask for, as
// bare RGBA pixels named by their side ("16.rgba"). The themed icon would
// cost a search of the icon themes at each start (about 30 M instructions
// when it is not installed) and the SVG engine when it is; the desktop entry
// names it for menus.
QIcon windowIcon()
{
    QIcon icon;
    for (QDirIterator file(QStringLiteral(":/window-icon")); file.hasNext();) {
        const QResource pixels(file.next());
        const int side = file.fileInfo().baseName().toInt();
        icon.addPixmap(QPixmap::fromImage(QImage(pixels.data(), side, side, QImage::Format_RGBA8888)));
    }
    return icon;
}

// Asks the Port library for the record (Port.h), the other kind of it
// cleared, so that the argument wins over what the environment held.
void askForRecord(const monitor::Request<char>& asked)
{
    if (asked.record == nullptr) return;
    setenv(monitor::recordVariable(monitor::portSettings, asked.replace).c_str(), asked.record, 1);
    unsetenv(monitor::recordVariable(monitor::portSettings, !asked.replace).c_str());
}

}  // namespace

int main(int argc, char* argv[])
{
    // A write to a closed stderr (a pipe to `head`, a journal gone) fails
    // and is dropped, rather than ending the program with the port held.
    std::signal(SIGPIPE, SIG_IGN);
    // From here on SIGTERM, SIGINT and SIGHUP end the program within a second.
    watchSignals();
    // These two need no display.
    if (const auto asked = monitor::request(argc - 1, argv + 1).invocation;
        asked == monitor::Invocation::Help || asked == monitor::Invocation::Version)
        return answer(asked);
    const auto app = openApplication(argc, argv);
    // What is left once the toolkit has taken its own arguments.
    const auto asked = monitor::request(argc - 1, argv + 1);
    if (asked.invocation != monitor::Invocation::Run) return answer(asked.invocation);
    askForRecord(asked);
    QApplication::setApplicationName(QString::fromLatin1(monitor::deliverableName));
    QApplication::setApplicationVersion(QString::fromLatin1(monitor::version));
    const auto title = monitor::design::title;
    QApplication::setApplicationDisplayName(QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size())));
    QApplication::setStyle(formStyle());
    QApplication::setDesktopFileName(QStringLiteral("vorlan"));
    QApplication::setWindowIcon(windowIcon());

    portlib::SystemLoader loader;
    portlib::Module1 port(loader);
    Form1 form(port, monitor::portSettings, monitor::deliverableName);
    // The error's line on stderr is then all there is.
    form.setShowsMessages(!nobodyCanAnswer());
    CloseOnSignals closeOnSignals(form);
    const ScreenReaderWatch screenReaderWatch(nullptr);
    if (!form.load()) return EXIT_FAILURE;
    form.show();
    const int status = QApplication::exec();
    return form.failed() ? EXIT_FAILURE : status;
}
