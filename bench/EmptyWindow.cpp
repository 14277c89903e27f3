// The floors that Qt Widgets sets for the monitor: a window of the same size
// and style with nothing in it, and a timer of the same kind that does
// nothing at each tick; with --label, the window holds one label in the
// form's bold font as well, and so pays what any Qt window with text pays
// for its first use of fonts.
#include "Design.h"
#include "MixedStateStyle.h"

#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QWidget>

#include <cstring>

int main(int argc, char* argv[])
{
    namespace design = monitor::design;
    const bool label = argc > 1 && std::strcmp(argv[1], "--label") == 0;
    QApplication app(argc, argv);
    QApplication::setStyle(QStringLiteral("Windows"));
    QWidget window;
    window.setWindowTitle(QString::fromUtf8(design::title.data(), static_cast<qsizetype>(design::title.size())));
    window.setFixedSize(design::pixels(design::form.width), design::pixels(design::form.height));
    if (label) {
        window.setFont(formFont());
        const std::string_view caption = design::controls[0].caption;
        (new QLabel(QString::fromUtf8(caption.data(), static_cast<qsizetype>(caption.size())), &window))
            ->move(design::pixels(design::controls[0].place.left), design::pixels(design::controls[0].place.top));
    }
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(design::timerInterval);
    QObject::connect(&timer, &QTimer::timeout, [] {});
    timer.start();
    window.show();
    return QApplication::exec();
}
