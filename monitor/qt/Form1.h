// The monitor window in Qt Widgets. It lays out the controls, hosts Timer1,
// and hands Load, each tick and Unload to the toolkit-free LineMonitor.
#pragma once

#include "CheckBoxes.h"
#include "LineMonitor.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QTimer>
#include <QWidget>

#include <array>
#include <string>

// A check box that a click toggles between unchecked and checked only, even
// when the program has grayed it.
class CheckBox final : public QCheckBox {
public:
    using QCheckBox::QCheckBox;

protected:
    void nextCheckState() override;
};

class Form1 final : public QWidget, public monitor::CheckBoxes {
public:
    Form1(portlib::Module1& port, std::wstring settings);

    // The Load event: opens the port and starts Timer1. False when the
    // binding raised an error, which has then been reported.
    bool load();

    // Whether an error from the binding has been reported. The window then
    // closes without unloading, and the program ends with status 1.
    [[nodiscard]] bool failed() const { return failed_; }

    [[nodiscard]] std::int16_t checkState(monitor::Box box) const override;
    void setCheckState(monitor::Box box, std::int16_t state) override;

protected:
    // The Unload event. Closing is never refused.
    void closeEvent(QCloseEvent* event) override;

private:
    template <typename Handler>
    void guarded(Handler&& handler);
    void fail(const std::string& message);
    [[nodiscard]] CheckBox& box(monitor::Box box) const;

    QGroupBox Frame2;
    CheckBox Check3;
    CheckBox Check2;
    CheckBox Check1;
    CheckBox Check4;
    QGroupBox Frame1;
    CheckBox Check5;
    CheckBox Check6;
    CheckBox Check7;
    QTimer Timer1;
    std::array<CheckBox*, 7> boxes_{&Check1, &Check2, &Check3, &Check4, &Check5, &Check6, &Check7};
    monitor::LineMonitor handlers_;
    bool failed_ = false;
};
