// ostrel1 / ostrel2: the Vorlan line monitor on one serial port.
#include "CloseOnSignals.h"
#include "Deliverable.h"
#include "Design.h"
#include "Display.h"
#include "Form1.h"

#include "Loader.h"
#include "Module1.h"

#include <QApplication>
#include <QIcon>

#include <cstdlib>

int main(int argc, char* argv[])
{
    const auto app = openApplication(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(monitor::deliverableName));
    QApplication::setApplicationVersion(QString::fromLatin1(monitor::version));
    const auto title = monitor::design::title;
    QApplication::setApplicationDisplayName(
        QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size())));
    QApplication::setStyle(QStringLiteral("Windows"));
    QApplication::setDesktopFileName(QStringLiteral("vorlan"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("vorlan")));

    portlib::SystemLoader loader;
    portlib::Module1 port(loader);
    Form1 form(port, monitor::portSettings, monitor::deliverableName);
    // The error's line on stderr is then all there is.
    form.setShowsMessages(!nobodyCanAnswer());
    CloseOnSignals closeOnSignals(form);
    if (!form.load()) return EXIT_FAILURE;
    form.show();
    const int status = QApplication::exec();
    return form.failed() ? EXIT_FAILURE : status;
}
