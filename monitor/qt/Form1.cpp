#include "Form1.h"

#include "HandlerErrors.h"

#include <QCloseEvent>
#include <QMessageBox>

#include <string>

namespace {

using monitor::Box;

// The designer's units: 15 twips make one logical pixel.
constexpr int px(int twips) { return twips / 15; }

void place(QWidget& widget, int left, int top, int width, int height)
{
    widget.setGeometry(px(left), px(top), px(width), px(height));
}

// The window's check states are 0 unchecked, 1 checked, 2 grayed; Qt orders
// its enum differently.
Qt::CheckState toQt(std::int16_t state)
{
    switch (state) {
    case monitor::Unchecked: return Qt::Unchecked;
    case monitor::Checked: return Qt::Checked;
    default: return Qt::PartiallyChecked;
    }
}

std::int16_t fromQt(Qt::CheckState state)
{
    switch (state) {
    case Qt::Unchecked: return monitor::Unchecked;
    case Qt::Checked: return monitor::Checked;
    case Qt::PartiallyChecked: break;
    }
    return monitor::Grayed;
}

void paintInputBox(QCheckBox& box)
{
    QPalette palette = box.palette();
    palette.setColor(QPalette::Window, QColor(192, 192, 192));
    box.setPalette(palette);
    box.setBackgroundRole(QPalette::Window);
    box.setAutoFillBackground(true);
}

// Frames keep the toolkit's control colour rather than the window's grey.
void paintFrame(QGroupBox& frame)
{
    frame.setBackgroundRole(QPalette::Button);
    frame.setAutoFillBackground(true);
}

}  // namespace

void CheckBox::nextCheckState()
{
    setCheckState(checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}

Form1::Form1(portlib::Module1& port, std::wstring settings)
    : Frame2(QStringLiteral("Inputs"), this),
      Check3(QStringLiteral("DCD"), &Frame2),
      Check2(QStringLiteral("DSR"), &Frame2),
      Check1(QStringLiteral("CTS"), &Frame2),
      Check4(QStringLiteral("RI"), &Frame2),
      Frame1(QStringLiteral("Outputs"), this),
      Check5(QStringLiteral("TXD"), &Frame1),
      Check6(QStringLiteral("DTR"), &Frame1),
      Check7(QStringLiteral("RTS"), &Frame1),
      Timer1(this),
      handlers_(port, *this, std::move(settings))
{
    setWindowTitle(QStringLiteral("Vorlan"));
    setFixedSize(px(4710), px(3030));
    move(px(1590), px(1500));

    QFont font(QStringLiteral("MS Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(8.25);
    font.setWeight(QFont::Bold);
    setFont(font);

    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(224, 224, 224));
    setPalette(palette);
    setAutoFillBackground(true);

    const struct {
        QWidget& widget;
        const char* name;
        int left, top, width, height;
    } layout[] = {
        {Frame2, "Frame2", 120, 120, 4455, 1335}, {Check3, "Check3", 240, 480, 735, 495},
        {Check2, "Check2", 1320, 480, 735, 495},  {Check1, "Check1", 2400, 480, 735, 495},
        {Check4, "Check4", 3480, 480, 735, 495},  {Frame1, "Frame1", 120, 1560, 4455, 1335},
        {Check5, "Check5", 360, 480, 735, 255},   {Check6, "Check6", 1920, 480, 1335, 255},
        {Check7, "Check7", 3360, 480, 975, 255},
    };
    for (const auto& control : layout) {
        control.widget.setObjectName(QString::fromLatin1(control.name));
        place(control.widget, control.left, control.top, control.width, control.height);
    }
    setObjectName(QStringLiteral("Form1"));
    Timer1.setObjectName(QStringLiteral("Timer1"));

    paintFrame(Frame1);
    paintFrame(Frame2);
    for (QCheckBox* input : {&Check1, &Check2, &Check3, &Check4}) paintInputBox(*input);

    // Keyboard order: the outputs left to right, then the inputs right to left.
    QWidget::setTabOrder(&Check5, &Check6);
    QWidget::setTabOrder(&Check6, &Check7);
    QWidget::setTabOrder(&Check7, &Check4);
    QWidget::setTabOrder(&Check4, &Check1);
    QWidget::setTabOrder(&Check1, &Check2);
    QWidget::setTabOrder(&Check2, &Check3);
    // The first control in that order holds the focus when the window shows.
    Check5.setFocus();

    Timer1.setTimerType(Qt::PreciseTimer);
    Timer1.setInterval(1000);
    connect(&Timer1, &QTimer::timeout, this, [this] {
        guarded([this] { handlers_.tick(); });
        if (failed_) close();
    });
}

bool Form1::load()
{
    guarded([this] { handlers_.load(); });
    if (failed_) return false;
    Timer1.start();
    return true;
}

void Form1::closeEvent(QCloseEvent* event)
{
    if (!failed_) {
        Timer1.stop();
        guarded([this] { handlers_.unload(); });
    }
    event->accept();
}

template <typename Handler>
void Form1::guarded(Handler&& handler)
{
    if (failed_) return;
    if (const auto error = monitor::errorFrom(handler)) fail(*error);
}

void Form1::fail(const std::string& message)
{
    Timer1.stop();
    failed_ = true;
    monitor::printErrorLine(message);
    QMessageBox::critical(isVisible() ? this : nullptr, QStringLiteral("Vorlan"),
                          QString::fromLocal8Bit(message.c_str()));
}

CheckBox& Form1::box(Box box) const { return *boxes_.at(static_cast<std::size_t>(box) - 1); }

std::int16_t Form1::checkState(Box id) const { return fromQt(box(id).checkState()); }

void Form1::setCheckState(Box id, std::int16_t state)
{
    // Qt repaints a box on every setCheckState, changed or not; most ticks
    // change nothing.
    CheckBox& target = box(id);
    if (target.checkState() != toQt(state)) target.setCheckState(toQt(state));
}
