// The window's contract tests over the Qt Form1, with the program's style,
// on Qt's offscreen platform.
#include "Form1.h"
#include "MixedStateStyle.h"
#include "WindowDriver.h"

#include <QAccessible>
#include <QApplication>
#include <QGroupBox>
#include <QMessageBox>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Answers every message box that comes up while it lives, as a user
// pressing OK would, and keeps what it said.
class MessageBoxes {
public:
    // An error's message box blocks its caller in a nested event loop. The timer still fires
    // there, every 20 ms, so the box is answered and the blocked call returns.
    MessageBoxes()
    {
        // The poll belongs to this object and ends with it.
        poll_.setInterval(20);
        QObject::connect(&poll_, &QTimer::timeout, &poll_, [this] {
            // Null when nothing modal is up or when the modal widget is not a message box; the
            // poll then just waits for its next turn.
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr) return;
            // Recorded before accept(), which lets the code that raised the box carry on.
            seen.push_back({box->windowTitle().toStdString(), box->text().toStdString()});
            box->accept();
        });
        poll_.start();
    }
    std::vector<contract::Message> seen;

private:
    QTimer poll_;
};

// Carries out the contract's toolkit-free steps on a real Form1. Controls are looked up by their
// object names, and user actions go in as Qt events, so they take the same path through the
// widgets as a user's own.
class QtDriver final : public contract::WindowDriver {
public:
    explicit QtDriver(portlib::Module1& port) : form_(port, L"COM1,1200,N,8,1", "ostrel1") {}

    bool load() override { return form_.load(); }
    void show() override
    {
        // Waits for the window system to expose the window, as show() alone only asks for it.
        form_.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&form_));
    }
    // A simulated click reaches CheckBox::nextCheckState(), unlike setCheckState() below, which
    // sets the state directly.
    void click(std::string_view box) override { QTest::mouseClick(checkBox(box), Qt::LeftButton); }
    [[nodiscard]] std::string title() const override { return form_.windowTitle().toStdString(); }
    [[nodiscard]] contract::Place windowPlace() const override
    {
        // pos() counts any window frame, while width() and height() give the area inside it.
        return {form_.pos().x(), form_.pos().y(), form_.width(), form_.height()};
    }
    [[nodiscard]] std::string caption(std::string_view control) const override
    {
        // A name that is not a group box is taken for a check box, so it must be one of the two.
        if (auto* frame = qobject_cast<QGroupBox*>(widget(control))) return frame->title().toStdString();
        return checkBox(control)->text().toStdString();
    }
    [[nodiscard]] contract::Place place(std::string_view control, std::string_view parent) const override
    {
        const QWidget* placed = widget(control);
        // Maps the control's corner into the parent's coordinates; the parent must be an ancestor.
        // A box at (10, 20) in a frame at (100, 50) gives (110, 70) for "Form1". The form is a
        // separate case because widget() searches only below it.
        const QPoint origin = placed->mapTo(parent == "Form1" ? &form_ : widget(parent), QPoint(0, 0));
        return {origin.x(), origin.y(), placed->width(), placed->height()};
    }
    [[nodiscard]] std::string focused() const override
    {
        const QWidget* focus = QApplication::focusWidget();
        // Empty when nothing has the focus or when it lies outside this window.
        return focus != nullptr && form_.isAncestorOf(focus) ? focus->objectName().toStdString() : std::string();
    }
    // The key goes to the focused widget, so one must have the focus already.
    void pressTab() override { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab); }
    [[nodiscard]] bool takesFocus(std::string_view control) const override
    {
        return widget(control)->focusPolicy() != Qt::NoFocus;
    }
    void setCheckState(monitor::Line line, monitor::CheckState state) override { form_.setCheckState(line, state); }
    [[nodiscard]] monitor::CheckState state(std::string_view box) const override
    {
        switch (checkBox(box)->checkState()) {
        case Qt::Checked: return monitor::CheckState::Checked;
        case Qt::PartiallyChecked: return monitor::CheckState::Grayed;
        case Qt::Unchecked: break;
        }
        return monitor::CheckState::Unchecked;
    }
    [[nodiscard]] std::string tip(std::string_view control) const override
    {
        return widget(control)->toolTip().toStdString();
    }
    [[nodiscard]] std::string description(std::string_view control) const override
    {
        return widget(control)->accessibleDescription().toStdString();
    }
    [[nodiscard]] contract::ReadOut readOut(std::string_view control) const override
    {
        // Qt keeps this interface in its own cache, so it is not deleted here. The state fields
        // are single bits, turned into bool by the comparison.
        QAccessibleInterface* read = QAccessible::queryAccessibleInterface(widget(control));
        return {read->text(QAccessible::Name).toStdString(), read->text(QAccessible::Description).toStdString(),
                read->state().checked != 0, read->state().checkStateMixed != 0};
    }
    bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) override
    {
        // Events are processed while waiting, so Timer1 ticks and message boxes are answered
        // meanwhile. The result is false if `done` does not hold in time.
        return QTest::qWaitFor(done, static_cast<int>(timeout.count()));
    }
    // True only if the close was accepted and the window has really gone from view.
    bool close() override { return form_.close() && !form_.isVisible(); }
    [[nodiscard]] bool shown() const override { return form_.isVisible(); }
    [[nodiscard]] bool failed() const override { return form_.failed(); }
    [[nodiscard]] std::vector<contract::Message> messages() const override { return messages_.seen; }

private:
    [[nodiscard]] QWidget* widget(std::string_view name) const
    {
        // Searches at every depth, so boxes inside frames are found from the form. An unknown name
        // is reported as a failed expectation.
        auto* found = form_.findChild<QWidget*>(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    [[nodiscard]] QCheckBox* checkBox(std::string_view name) const { return qobject_cast<QCheckBox*>(widget(name)); }

    // Declared before form_, so the polling starts before the window is built and ends after it is
    // destroyed.
    MessageBoxes messages_;
    Form1 form_;
};

// The application the windows need, made once the cases run, not when
// they are only listed.
class Application final : public ::testing::Environment {
public:
    void SetUp() override
    {
        app_ = std::make_unique<QApplication>(argc_, argv_.data());
        QApplication::setStyle(formStyle());  // as the programs do
    }
    // Destroyed here, while the test program is still running, rather than during static
    // destruction.
    void TearDown() override { app_.reset(); }

private:
    // QApplication holds on to argc and argv, so both are members, declared before app_ to outlive
    // it.
    int argc_ = 1;
    // A writable array, since argv takes char*; the 8 letters and the closing zero fit in its 12
    // bytes.
    char name_[12] = "contract";
    std::array<char*, 2> argv_{name_, nullptr};
    std::unique_ptr<QApplication> app_;
};

// Registered during static initialization, before the tests run; GoogleTest takes ownership of the
// object and deletes it.
[[maybe_unused]] const auto* const application = ::testing::AddGlobalTestEnvironment(new Application);

}  // namespace

std::unique_ptr<contract::WindowDriver> contract::makeWindowDriver(portlib::Module1& port)
{
    // Each call builds a new window, which needs the QApplication from SetUp() to exist already.
    return std::make_unique<QtDriver>(port);
}
