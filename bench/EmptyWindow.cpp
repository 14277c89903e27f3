// The floor that Qt Widgets sets for the monitor: a window of the same size
// and style with nothing in it, and a timer of the same kind that does
// nothing at each tick.
#include "Design.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

int main(int argc, char* argv[])
{
    namespace design = monitor::design;
    QApplication app(argc, argv);
    QApplication::setStyle(QStringLiteral("Windows"));
    QWidget window;
    window.setWindowTitle(QString::fromUtf8(design::title.data(), static_cast<qsizetype>(design::title.size())));
    window.setFixedSize(design::pixels(design::form.width), design::pixels(design::form.height));
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(design::timerInterval);
    QObject::connect(&timer, &QTimer::timeout, [] {});
    timer.start();
    window.show();
    return QApplication::exec();
}
