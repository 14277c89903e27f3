// The monitor window's three handlers, free of any toolkit: load opens the
// port, each timer tick copies the input lines into their boxes and drives
// the output lines from theirs, unload closes the port.
//
// A call that could not reach the library ends the program, as an error
// that nobody traps would, but reaches the user once and clearly: the
// handler stops at that call, the binding's error is written to stderr as
// one line and shown by the window, and from then on every handler does
// nothing. The port is then left as it is: no unload follows a failed
// handler.
#pragma once

#include "Window.h"

#include "Module1.h"

#include <cstdint>
#include <string_view>

namespace monitor {

class LineMonitor {
public:
    // The settings text is not copied: it outlives the handlers (the
    // programs pass a constant).
    LineMonitor(portlib::Module1& port, Window& window, std::wstring_view settings)
        : port_(port), window_(window), settings_(settings)
    {
    }

    // Opens the port with the settings string and turns DTR on. The result
    // of OPENCOM is not examined: a port that failed to open shows in the
    // input boxes at the first tick. False when the program is to end.
    bool load();

    // One poll of the lines: CTS, DSR, DCD, RI into their boxes, then TXD,
    // DTR, RTS from theirs, every tick. False when the program
    // is to end.
    bool tick();

    // Closes the port, once: a second unload (the session ends while the
    // window closes, a second signal) does nothing, and so does any handler
    // after it. Closing the window is never refused.
    void unload();

    // Whether an error has ended the program, which then exits with 1.
    [[nodiscard]] bool failed() const { return failed_; }

private:
    [[nodiscard]] bool ended() const { return failed_ || unloaded_; }
    // Whether the last call reached the library; if not, the error is
    // reported and the program fails. Inline, as it runs after every call.
    bool reached() { return !port_.failed() || fail(); }
    // Reports the binding's error, once; false.
    bool fail();

    portlib::Module1& port_;
    Window& window_;
    std::wstring_view settings_;
    bool failed_ = false;
    bool unloaded_ = false;
};

// The check state that shows an input line's result: 0 and 1 as they are,
// anything else grayed, since the line's state is then unknown.
constexpr CheckState shownState(std::int16_t lineState)
{
    if (lineState == 0) return CheckState::Unchecked;
    if (lineState == 1) return CheckState::Checked;
    return CheckState::Grayed;
}

// The value that drives an output line: on for any state but unchecked.
constexpr std::int16_t drivenLevel(CheckState checkState)
{
    return checkState != CheckState::Unchecked ? 1 : 0;
}

}  // namespace monitor
