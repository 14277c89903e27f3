// What the window's contract tests do to a front end's window, as a user and
// the toolkit would: each front end implements it over its own Form1 (see
// WindowContract_test.cpp).
#pragma once

#include "Design.h"
#include "Module1.h"
#include "Window.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace contract {

// A message box as the user saw it, in UTF-8.
struct Message {
    std::string title, text;
};

// A rectangle in pixels.
struct Place {
    int left = 0, top = 0, width = 0, height = 0;
    friend bool operator==(const Place&, const Place&) = default;
};

// A control as a screen reader reads it out, in UTF-8.
struct ReadOut {
    std::string name, description;
    bool checked = false, mixed = false;
};

class WindowDriver {
public:
    virtual ~WindowDriver() = default;
    WindowDriver() = default;
    WindowDriver(const WindowDriver&) = delete;
    WindowDriver& operator=(const WindowDriver&) = delete;

    // The Load event, the window still hidden. False when an error ended
    // the program.
    virtual bool load() = 0;
    // Shows the window and waits until it is on the screen, activated as a
    // newly started program's window is.
    virtual void show() = 0;
    // A user's click on the box that the design names, as "Check1".
    virtual void click(std::string_view box) = 0;
    // The window's caption, its outer left and top on the screen and the
    // size of its client area.
    [[nodiscard]] virtual std::string title() const = 0;
    [[nodiscard]] virtual Place windowPlace() const = 0;
    // A control's caption, and its place relative to the client area of
    // the window ("Form1") or to the frame `parent`.
    [[nodiscard]] virtual std::string caption(std::string_view control) const = 0;
    [[nodiscard]] virtual Place place(std::string_view control, std::string_view parent) const = 0;
    // The control with the keyboard focus, by its design name; empty when
    // none of the window's has it.
    [[nodiscard]] virtual std::string focused() const = 0;
    // A user's Tab key, as the program's event loop handles it.
    virtual void pressTab() = 0;
    // Whether a click or the keyboard can give the control the focus.
    [[nodiscard]] virtual bool takesFocus(std::string_view control) const = 0;
    // What the handlers show in the box of `line`, through monitor::Window.
    virtual void setCheckState(monitor::Line line, monitor::CheckState state) = 0;
    // What the box shows, read from the toolkit's control.
    [[nodiscard]] virtual monitor::CheckState state(std::string_view box) const = 0;
    // The tooltip and the screen reader's description of a control that
    // the design names, in UTF-8; empty when it has none.
    [[nodiscard]] virtual std::string tip(std::string_view control) const = 0;
    [[nodiscard]] virtual std::string description(std::string_view control) const = 0;
    // What the toolkit's accessibility layer tells a screen reader of it.
    [[nodiscard]] virtual ReadOut readOut(std::string_view control) const = 0;
    // Runs the window's events, its timer's among them, until `done` holds
    // or `timeout` has passed. False on the timeout.
    virtual bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) = 0;
    // Asks the window to close, as its close button does. True when it is
    // gone from the screen.
    virtual bool close() = 0;
    [[nodiscard]] virtual bool shown() const = 0;
    [[nodiscard]] virtual bool failed() const = 0;
    // Every message box that came up while the driver lived, each answered
    // as a user pressing OK would.
    [[nodiscard]] virtual std::vector<Message> messages() const = 0;
};

// The front end's window over `port`, for the settings "COM1,1200,N,8,1"
// and the program "ostrel1".
std::unique_ptr<WindowDriver> makeWindowDriver(portlib::Module1& port);

}  // namespace contract
