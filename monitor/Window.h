// The monitor window as its handlers see it: a check state per line's box,
// whatever toolkit draws it, the port's condition in words, and the one
// place where an error that ends the program is shown.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace monitor {

// The port's seven lines: the four inputs, then the three outputs, in the
// order of one tick's calls.
enum class Line { Cts, Dsr, Dcd, Ri, Txd, Dtr, Rts };

inline constexpr std::array allLines{Line::Cts, Line::Dsr, Line::Dcd, Line::Ri, Line::Txd, Line::Dtr, Line::Rts};

// A line's place in allLines, for tables kept per line.
constexpr std::size_t lineIndex(Line line) { return static_cast<std::size_t>(line); }

constexpr bool isInput(Line line) { return lineIndex(line) < lineIndex(Line::Txd); }

constexpr std::string_view lineName(Line line)
{
    constexpr std::array<std::string_view, allLines.size()> names{"CTS", "DSR", "DCD", "RI", "TXD", "DTR", "RTS"};
    return names[lineIndex(line)];
}

// What a box shows. The numbers are those the toolkits use for a
// three-state box (Qt excepted), and those a line's result maps to.
enum class CheckState : std::int16_t { Unchecked = 0, Checked = 1, Grayed = 2 };

// What a user's click on a box makes of it: checked from unchecked or
// grayed, unchecked from checked. A click never grays a box.
constexpr CheckState clickedState(CheckState state)
{
    return state == CheckState::Checked ? CheckState::Unchecked : CheckState::Checked;
}

class CheckBoxes {
public:
    [[nodiscard]] virtual CheckState checkState(Line line) const = 0;
    virtual void setCheckState(Line line, CheckState state) = 0;

protected:
    ~CheckBoxes() = default;
};

// Implemented by each front end's window.
class Window : public CheckBoxes {
public:
    // The port's condition as the Port library words it (UTF-8), each time
    // it changes; empty when the library tells none. The window shows it
    // where a user looks for why a line is as it is.
    virtual void showStatus(std::string_view condition) = 0;

    // Tells a screen reader's user of a change wherever the focus is (UTF-8):
    // a change of the condition that no box shows (see Announcement.h).
    virtual void announce(std::string_view text) = 0;

    // The first error that a handler met, which ends the program: the
    // window stops Timer1 and shows the text to the user. Called at most
    // once; the handler that met the error then returns false, and the
    // window closes.
    virtual void showError(std::string_view message) = 0;

protected:
    ~Window() = default;
};

}  // namespace monitor
