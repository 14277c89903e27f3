// The monitor window in plain Win32. It lays out the controls, hosts Timer1,
// and hands Load, each tick and Unload to the toolkit-free LineMonitor.
#pragma once

#include "CheckBoxes.h"
#include "LineMonitor.h"

#include <windows.h>

#include <array>
#include <string>

class Form1 final : public monitor::CheckBoxes {
public:
    Form1(portlib::Module1& port, std::wstring settings);
    ~Form1();
    Form1(const Form1&) = delete;
    Form1& operator=(const Form1&) = delete;

    // Creates the window and its controls, hidden, and raises Load, which
    // opens the port and starts Timer1. False when the binding raised an
    // error, which has then been reported.
    bool load(HINSTANCE instance);

    void show(int showCommand);

    // The window whose dialog keys (Tab, Space) the message loop hands to
    // IsDialogMessageW.
    [[nodiscard]] HWND window() const { return Form1_; }

    // Whether an error from the binding has been reported. The window then
    // closes without unloading, and the program ends with status 1.
    [[nodiscard]] bool failed() const { return failed_; }

    [[nodiscard]] std::int16_t checkState(monitor::Box box) const override;
    void setCheckState(monitor::Box box, std::int16_t state) override;

private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
    void createControls(HINSTANCE instance);
    void layOut(UINT dpi);
    void unload();
    template <typename Handler>
    void guarded(Handler&& handler);
    void fail(const std::string& message);
    [[nodiscard]] HWND box(monitor::Box box) const;
    [[nodiscard]] bool isInput(HWND control) const;

    HWND Form1_ = nullptr;
    // Frame1, Check5, Check6, Check7, Frame2, Check4, Check1, Check2, Check3:
    // the tab order.
    std::array<HWND, 9> controls_{};
    HWND Frame1 = nullptr;
    HWND Frame2 = nullptr;
    // Check1..Check7, in the order of monitor::Box.
    std::array<HWND, 7> boxes_{};
    HWND focused_ = nullptr;
    HFONT font_ = nullptr;
    HBRUSH windowBrush_ = nullptr;
    HBRUSH inputBrush_ = nullptr;
    monitor::LineMonitor handlers_;
    bool failed_ = false;
};
