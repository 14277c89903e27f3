/*
 * Builds a fixed-size window from the design's table of controls and keeps its check boxes in step
 * with the line states it is given. load() starts Timer1 only once the handlers have loaded; each
 * timeout then runs a tick, and a tick that returns false closes the window, which stops the timer
 * and unloads. boxes_, filled while the controls are made, is how the later steps find a widget
 * from its line. A changed state passes through the box's own signal, which refreshes what a
 * screen reader is told.
 */
#include "Form1.h"

#include "Accessibility.h"
#include "Announcement.h"
#include "CloseOnSignals.h"
#include "Design.h"
#include "MixedStateStyle.h"
#include "SystemText.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QMessageBox>

#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using monitor::CheckState;
using monitor::Line;
namespace design = monitor::design;

// The length goes along because a view need not end in a null; the QString is a copy and may
// outlive the view.
QString qString(std::string_view view) { return QString::fromUtf8(view.data(), static_cast<qsizetype>(view.size())); }

QColor colour(design::Rgb rgb) { return {rgb.red, rgb.green, rgb.blue}; }

// Qt's units are pixels at 96 dots per inch, scaled by the toolkit.
QRect pixels(design::Twips twips)
{
    return {design::pixels(twips.left), design::pixels(twips.top), design::pixels(twips.width),
            design::pixels(twips.height)};
}

// Qt orders its check states differently: partially checked is 1.
Qt::CheckState toQt(CheckState state)
{
    switch (state) {
    case CheckState::Unchecked: return Qt::Unchecked;
    case CheckState::Checked: return Qt::Checked;
    case CheckState::Grayed: break;
    }
    // Grayed leaves the switch to arrive here, so the function returns a state whatever value it
    // is given.
    return Qt::PartiallyChecked;
}

CheckState fromQt(Qt::CheckState state)
{
    switch (state) {
    case Qt::Unchecked: return CheckState::Unchecked;
    case Qt::Checked: return CheckState::Checked;
    case Qt::PartiallyChecked: break;
    }
    return CheckState::Grayed;
}

// A check box fills its background with the Button role unless told to use
// Window; with the theme's colours it shows its frame's.
void paintInputBox(QCheckBox& box, bool designed)
{
    // A fresh palette sets no role, so when `designed` is false the box drops an earlier designed
    // colour and inherits again.
    QPalette palette;
    if (designed) palette.setColor(QPalette::Window, colour(design::inputBoxColour));
    box.setPalette(palette);
    box.setBackgroundRole(QPalette::Window);
    box.setAutoFillBackground(designed);
}

// Frames keep the toolkit's control colour rather than the window's grey.
void paintFrame(QGroupBox& frame)
{
    frame.setBackgroundRole(QPalette::Button);
    frame.setAutoFillBackground(true);
}

}  // namespace

CheckBox::CheckBox(const QString& text, QWidget* parent) : QCheckBox(text, parent)
{
    connect(this, &QCheckBox::stateChanged, this, [this](int state) {
        // The signal carries only the new state, so shown_ supplies the old one and must be
        // updated last. On a first click from unchecked, tellStateChange gets Unchecked while the
        // box already reads Checked.
        tellStateChange(*this, shown_);
        shown_ = static_cast<Qt::CheckState>(state);
    });
}

// Qt calls this for a user's click, not for setCheckState(), so the program can still gray a box.
void CheckBox::nextCheckState() { setCheckState(toQt(monitor::clickedState(fromQt(checkState())))); }

// Timer1 is both a member and a child of the window. Members are destroyed before QWidget deletes
// its children, so the timer has left the parent by then and is not deleted twice.
Form1::Form1(portlib::Module1& port, std::wstring_view settings, std::string_view program)
    : Timer1(this), handlers_(port, *this, settings, program)
{
    installAccessibleInterfaces();
    setUpWindow();
    createControls();
    applyColours();
    announcer_ = new Announcer(this);
    setTabOrderAsDesigned();
    setUpTimer1();
}

void Form1::setUpWindow()
{
    setObjectName(qString(design::formName));
    setWindowTitle(qString(design::title));
    const QRect place = pixels(design::form);
    setFixedSize(place.size());
    move(place.topLeft());
    // Before any control exists, so that each measures its caption in the
    // font it shows.
    setFont(formFont());
    setAutoFillBackground(true);
}

void Form1::createControls()
{
    // A box looks up its frame by name among the window's direct children, so the design must list
    // a frame ahead of its boxes.
    for (const design::Control& control : design::controls) {
        auto* parent = control.parent == design::formName
                           ? this
                           : findChild<QWidget*>(qString(control.parent), Qt::FindDirectChildrenOnly);
        QWidget* widget = nullptr;
        if (control.kind == design::Kind::Frame) {
            auto* frame = new QGroupBox(qString(control.caption), parent);
            paintFrame(*frame);
            widget = frame;
        } else {
            auto* box = new CheckBox(qString(control.caption), parent);
            // Every control that is not a frame must have a line: it is dereferenced unchecked.
            const Line line = *control.line;
            boxes_.at(monitor::lineIndex(line)) = box;
            // Whatever changed what it shows, a tick or a click.
            if (control.kind == design::Kind::InputBox)
                connect(box, &QCheckBox::stateChanged, this, [this, line] { tellDescription(line); });
            widget = box;
        }
        widget->setObjectName(qString(control.name));
        widget->setGeometry(pixels(control.place));
        widget->setAccessibleDescription(qString(control.description));
    }
}

void Form1::setTabOrderAsDesigned()
{
    // Links neighbours pairwise: for boxes A, B, C, A takes the focus, then A is linked to B and B
    // to C.
    QWidget* previous = nullptr;
    for (const design::Control& control : design::inTabOrder()) {
        if (!control.line) continue;  // a frame takes no focus
        QWidget* next = &box(*control.line);
        if (previous != nullptr)
            QWidget::setTabOrder(previous, next);
        else
            next->setFocus();  // the first in the order holds the focus when the window shows
        previous = next;
    }
}

void Form1::setUpTimer1()
{
    Timer1.setObjectName(qString(design::timerName));
    Timer1.setTimerType(Qt::PreciseTimer);
    Timer1.setInterval(design::timerInterval);
    connect(&Timer1, &QTimer::timeout, this, [this] {
        if (!handlers_.tick()) close();
    });
}

void Form1::applyColours()
{
    const QColor themeText = QApplication::palette().color(QPalette::WindowText);
    const bool designed = design::designedColoursSuit({static_cast<std::uint8_t>(themeText.red()),
                                                       static_cast<std::uint8_t>(themeText.green()),
                                                       static_cast<std::uint8_t>(themeText.blue())});
    // Setting a palette comes back here as a change of palette.
    if (designed == designedColours_) return;
    // Stored before setPalette(), so that the nested call finds the value unchanged and returns.
    // The empty optional equals neither true nor false, so the first call goes through.
    designedColours_ = designed;
    QPalette palette;
    if (designed) palette.setColor(QPalette::Window, colour(design::formColour));
    setPalette(palette);
    for (const design::Control& control : design::controls)
        if (control.kind == design::Kind::InputBox) paintInputBox(box(*control.line), designed);
}

void Form1::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange) applyColours();
    QWidget::changeEvent(event);
}

bool Form1::load()
{
    if (!handlers_.load()) return false;
    Timer1.start();
    return true;
}

void Form1::closeEvent(QCloseEvent* event)
{
    // Stopped first, so that no tick can run during or after the unload, even if an event loop
    // runs inside it.
    Timer1.stop();
    handlers_.unload();
    event->accept();
}

void Form1::showError(std::string_view message)
{
    // The message box runs its own event loop, in which a running Timer1 would go on ticking
    // behind the error.
    Timer1.stop();
    // A signal now ends the program as OK would.
    setStatusOnSignal(EXIT_FAILURE);
    // An error during load() can come before the window is shown; the box then has no parent.
    if (showsMessages_)
        QMessageBox::critical(isVisible() ? this : nullptr, qString(design::title),
                              QString::fromStdString(portlib::fromLocaleText(message)));
}

// Usable only after createControls(); until then the pointers are null.
CheckBox& Form1::box(Line line) const { return *boxes_.at(monitor::lineIndex(line)); }

CheckState Form1::checkState(Line line) const { return fromQt(box(line).checkState()); }

void Form1::setCheckState(Line line, CheckState state)
{
    // Qt repaints a box on every setCheckState, changed or not; most ticks
    // change nothing.
    CheckBox& target = box(line);
    if (target.checkState() == toQt(state)) return;
    // Decided while the box still holds its old state, but spoken after the change. DSR going from
    // unchecked to grayed without the focus is announced as "DSR unknown".
    const bool announced = monitor::announced(line, fromQt(target.checkState()), state, target.hasFocus());
    target.setCheckState(toQt(state));
    if (announced) announcer_->announce(monitor::announcement(line, state));
}

void Form1::showStatus(std::string_view condition)
{
    // Kept because tellDescription() reads it, both in the loop below and at later state changes,
    // when no condition is passed in.
    condition_ = condition;
    const QString tip = qString(condition);
    box(Line::Cts).parentWidget()->setToolTip(tip);  // the Inputs frame
    for (const Line line : monitor::allLines) {
        if (!monitor::isInput(line)) continue;
        box(line).setToolTip(tip);
        tellDescription(line);
    }
}

void Form1::announce(std::string_view text) { announcer_->announce(text); }

void Form1::tellDescription(Line line)
{
    // Working space for describedAs(); qString() copies the text, so nothing refers to this array
    // after the call.
    std::array<char, 1024> described{};
    box(line).setAccessibleDescription(
        qString(design::describedAs(design::boxOf(line), checkState(line), condition_, described)));
}
