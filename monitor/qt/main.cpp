// ostrel1 / ostrel2: the Vorlan line monitor on one serial port.
#include "Deliverable.h"
#include "Design.h"
#include "Form1.h"

#include "Loader.h"
#include "Module1.h"

#include <QApplication>

#include <cstdlib>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(monitor::deliverableName));
    QApplication::setApplicationVersion(QString::fromLatin1(monitor::version));
    const auto title = monitor::design::title;
    QApplication::setApplicationDisplayName(
        QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size())));
    QApplication::setStyle(QStringLiteral("Windows"));

    portlib::SystemLoader loader;
    portlib::Module1 port(loader);
    Form1 form(port, monitor::portSettings);
    if (!form.load()) return EXIT_FAILURE;
    form.show();
    const int status = QApplication::exec();
    return form.failed() ? EXIT_FAILURE : status;
}
