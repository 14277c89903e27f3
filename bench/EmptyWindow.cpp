// The floor that Qt Widgets sets for the monitor: a window of the same size
// and style with nothing in it, and a timer of the same kind that does
// nothing at each tick.
#include <QApplication>
#include <QTimer>
#include <QWidget>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setStyle(QStringLiteral("Windows"));
    QWidget window;
    window.setWindowTitle(QStringLiteral("Vorlan"));
    window.setFixedSize(4710 / 15, 3030 / 15);
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(1000);
    QObject::connect(&timer, &QTimer::timeout, [] {});
    timer.start();
    window.show();
    return QApplication::exec();
}
