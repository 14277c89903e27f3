// The monitor window's three handlers, free of any toolkit: load opens the
// port, each timer tick copies the input lines into their boxes and drives
// the output lines from theirs, unload closes the port. Errors from the
// binding (portlib::BindingError) pass to the window, which reports them.
#pragma once

#include "CheckBoxes.h"

#include "Module1.h"

#include <cstdint>
#include <string>

namespace monitor {

class LineMonitor {
public:
    LineMonitor(portlib::Module1& port, CheckBoxes& boxes, std::wstring settings)
        : port_(port), boxes_(boxes), settings_(std::move(settings))
    {
    }

    // Opens the port with the settings string and turns DTR on. The result
    // of OPENCOM is not examined: a port that failed to open shows in the
    // input boxes at the first tick.
    void load();

    // One poll of the lines: CTS, DSR, DCD, RI into Check1..Check4, then
    // TXD, DTR, RTS from Check5..Check7, every tick.
    void tick();

    // Closes the port. Closing the window is never refused.
    void unload();

private:
    portlib::Module1& port_;
    CheckBoxes& boxes_;
    std::wstring settings_;
};

// The check state that shows an input line's result: 0 and 1 as they are,
// anything else grayed, since the line's state is then unknown.
constexpr std::int16_t shownState(std::int16_t lineState)
{
    return lineState == Unchecked || lineState == Checked ? lineState : Grayed;
}

// The value that drives an output line: on for any state but unchecked.
constexpr std::int16_t drivenLevel(std::int16_t checkState)
{
    return checkState != Unchecked ? 1 : 0;
}

}  // namespace monitor
