// ostrel1 / ostrel2: the Vorlan line monitor on one serial port.
#include "CloseOnSignals.h"
#include "Deliverable.h"
#include "Design.h"
#include "Display.h"
#include "Form1.h"

#include "Loader.h"
#include "Module1.h"

#include <QApplication>
#include <QDirIterator>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QResource>

#include <cstdlib>

namespace {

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

}  // namespace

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
    QApplication::setWindowIcon(windowIcon());

    portlib::SystemLoader loader;
    portlib::Module1 port(loader);
    Form1 form(port, monitor::portSettings);
    // The error's line on stderr is then all there is.
    form.setShowsMessages(!nobodyCanAnswer());
    CloseOnSignals closeOnSignals(form);
    if (!form.load()) return EXIT_FAILURE;
    form.show();
    const int status = QApplication::exec();
    return form.failed() ? EXIT_FAILURE : status;
}
