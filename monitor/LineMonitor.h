// The monitor window's three handlers, free of any toolkit: load opens the
// port, each timer tick copies the input lines into their boxes and drives
// the output lines from theirs, unload closes the port.
//
// The port's condition, which a library may tell (STATUS), is read after
// the inputs; each change is shown by the window and written to stderr as
// one line, "ostrel1: <condition>", so that a condition that lasts is told
// once however many ticks it lasts.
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

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace monitor {

// Room for the longest condition a library tells, in bytes with the zero;
// a longer one is cut.
inline constexpr std::size_t statusCapacity = 512;

class LineMonitor {
public:
    // The settings text and the program's name (which starts its lines on
    // stderr) are not copied: they outlive the handlers (the programs pass
    // constants).
    LineMonitor(portlib::Module1& port, Window& window, std::wstring_view settings, std::string_view program)
        : port_(port), window_(window), settings_(settings), program_(program)
    {
    }

    // Opens the port with the settings string, turns DTR on and reads the
    // port's condition. The result of OPENCOM is not examined: a port that
    // failed to open shows in the input boxes at the first tick, and in the
    // condition when the library tells one. False when the program is to
    // end.
    bool load();

    // One poll of the lines: CTS, DSR, DCD, RI into their boxes, the port's
    // condition, then TXD, DTR, RTS from theirs, every tick. False when the
    // program is to end.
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
    bool reached() { return port_.reached() || fail(); }
    // Reports the binding's error, once; false.
    bool fail();
    // Reads the port's condition and tells a change of it, announcing it
    // too when `anInputChanged` does not show it (Announcement.h); false
    // when the program is to end.
    bool readStatus(bool anInputChanged);

    portlib::Module1& port_;
    Window& window_;
    std::wstring_view settings_;
    std::string_view program_;
    // The condition as read at this tick, and as last told; held in place,
    // as a tick allocates nothing.
    std::array<char, statusCapacity> reading_{};
    std::array<char, statusCapacity> told_{};
    std::array<char, statusCapacity> spoken_{};
    std::size_t toldLength_ = 0;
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
constexpr std::int16_t drivenLevel(CheckState checkState) { return checkState != CheckState::Unchecked ? 1 : 0; }

}  // namespace monitor
