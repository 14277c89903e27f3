// The monitor window in Qt Widgets. It builds its controls from the window's
// design, hosts Timer1, and hands Load, each tick and Unload to the
// toolkit-free LineMonitor.
#pragma once

#include "Accessibility.h"
#include "LineMonitor.h"
#include "Window.h"

#include <QCheckBox>
#include <QTimer>
#include <QWidget>

#include <array>
#include <optional>
#include <string>
#include <string_view>

// A check box that a click toggles between unchecked and checked only, even
// when the program has grayed it, and that tells a screen reader of every
// change of what it shows (see Accessibility.h).
class CheckBox final : public QCheckBox {
public:
    CheckBox(const QString& text, QWidget* parent);

protected:
    void nextCheckState() override;

private:
    Qt::CheckState shown_ = Qt::Unchecked;
};

class Form1 final : public QWidget, public monitor::Window {
public:
    // `program` names the program on stderr, as "ostrel1".
    Form1(portlib::Module1& port, std::wstring_view settings, std::string_view program);

    // The Load event: opens the port and starts Timer1. False when an error
    // ended the program, which has then been shown.
    bool load();

    // Whether an error ended the program. The window then closes without
    // unloading, and the program ends with status 1.
    [[nodiscard]] bool failed() const { return handlers_.failed(); }

    // Whether an error is shown in a message box (the default) or only
    // written to stderr, where no user could answer a box.
    void setShowsMessages(bool shows) { showsMessages_ = shows; }

    [[nodiscard]] monitor::CheckState checkState(monitor::Line line) const override;
    void setCheckState(monitor::Line line, monitor::CheckState state) override;
    // The condition as the tooltip of each input box and of the Inputs
    // frame, and in the description of each input box that shows grayed.
    void showStatus(std::string_view condition) override;
    void announce(std::string_view text) override;
    void showError(std::string_view message) override;

protected:
    // The Unload event. Closing is never refused.
    void closeEvent(QCloseEvent* event) override;
    // A change of theme while the window is up.
    void changeEvent(QEvent* event) override;

private:
    // The window's name, title, place, size and font, as designed.
    void setUpWindow();
    // Each control of the design, in its frame, at its place.
    void createControls();
    // The keyboard order of the boxes, the first holding the focus.
    void setTabOrderAsDesigned();
    // Timer1 at the designed interval, each tick handed to the handlers.
    void setUpTimer1();
    // The designed colours where the theme's text reads on them, else the
    // theme's own.
    void applyColours();
    [[nodiscard]] CheckBox& box(monitor::Line line) const;
    // Tells a screen reader what the box of `line` is for and, while it is
    // grayed, the port's condition.
    void tellDescription(monitor::Line line);

    std::optional<bool> designedColours_;                      // none before the first
    std::array<CheckBox*, monitor::allLines.size()> boxes_{};  // per line, owned by their frames
    Announcer* announcer_ = nullptr;                           // owned by the window
    std::string condition_;                                    // as last shown
    QTimer Timer1;
    monitor::LineMonitor handlers_;
    bool showsMessages_ = true;
};
