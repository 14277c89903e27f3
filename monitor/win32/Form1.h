// The monitor window in plain Win32. It builds its controls from the
// window's design, hosts Timer1, and hands Load, each tick and Unload to the
// toolkit-free LineMonitor.
#pragma once

#include "Design.h"
#include "LineMonitor.h"
#include "Window.h"

#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <array>
#include <string_view>

class Form1 final : public monitor::Window {
public:
    // `program` names the program on stderr, as "ostrel1".
    Form1(portlib::Module1& port, std::wstring_view settings, std::string_view program);
    ~Form1();
    Form1(const Form1&) = delete;
    Form1& operator=(const Form1&) = delete;

    // Creates the window and its controls, hidden, and raises Load, which
    // opens the port and starts Timer1. False when an error ended the
    // program, which has then been shown.
    bool load(HINSTANCE instance);

    void show(int showCommand);

    // The window whose dialog keys (Tab, Space) the message loop hands to
    // IsDialogMessageW.
    [[nodiscard]] HWND window() const { return Form1_; }

    // The control that the design names, such as "Check5" or "Frame1".
    [[nodiscard]] HWND control(std::string_view name) const;

    // Whether an error ended the program. The window then closes without
    // unloading, and the program ends with status 1.
    [[nodiscard]] bool failed() const { return handlers_.failed(); }

    [[nodiscard]] monitor::CheckState checkState(monitor::Line line) const override;
    void setCheckState(monitor::Line line, monitor::CheckState state) override;
    // The condition as the tooltip of each input box and of the Inputs
    // frame, and in the description of each input box that shows grayed.
    void showStatus(std::string_view condition) override;
    void announce(std::string_view text) override;
    void showError(std::string_view message) override;

private:
    static void registerClass(HINSTANCE instance);
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    // Hands each message to its handler below.
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
    void tick();
    void inputClicked(HWND input);
    LRESULT drawInput(const NMCUSTOMDRAW& draw) const;
    void paintBackground(HDC dc) const;
    HBRUSH colourInput(HDC dc) const;
    void restoreFocus();
    void dpiChanged(UINT dpi, const RECT& suggested);
    void systemColoursChanged();
    // Stops Timer1 and closes the port.
    void stop();
    void unload();

    void createControls(HINSTANCE instance);
    // The window's size, font and controls' places at `dpi`.
    void layOut(UINT dpi);
    // The client area the design's size at `dpi`.
    void resize(UINT dpi);
    // Each control at its place in the font, and the Inputs frame's tooltip
    // over the frame.
    void placeControls(UINT dpi);
    [[nodiscard]] HWND box(monitor::Line line) const;
    [[nodiscard]] bool isInput(HWND control) const;
    // The tooltips of the input boxes and of the Inputs frame.
    void addTips(HINSTANCE instance);
    void setTips(std::string_view text);
    // Tells a screen reader what the box of `line` is for and, while it is
    // grayed, the port's condition.
    void tellDescription(monitor::Line line);

    HWND Form1_ = nullptr;
    // The design's controls in tab order, which is their order of creation.
    std::array<HWND, monitor::design::controls.size()> controls_{};
    // Each line's box, in the order of monitor::allLines.
    std::array<HWND, monitor::allLines.size()> boxes_{};
    HWND focused_ = nullptr;
    // Whether the designed greys suit the system's colours (see Design.h).
    bool designedColours_ = true;
    HFONT font_ = nullptr;
    HBRUSH windowBrush_ = nullptr;
    HBRUSH inputBrush_ = nullptr;
    HWND tips_ = nullptr;
    std::array<char, monitor::statusCapacity> condition_{};  // as last shown
    std::size_t conditionLength_ = 0;
    monitor::LineMonitor handlers_;
};
