// The monitor window as its designer drew it: each control with its name,
// caption, parent, place and size in twips and its place in the keyboard
// order; the window's title, place, size, colours and font; the poll timer.
// Every front end builds its window from this table and holds no layout of
// its own.
#pragma once

#include "Port.h"
#include "Window.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace monitor::design {

// In twips, 1/1440 inch: 15 twips make one pixel at 96 dots per inch.
struct Twips {
    int left, top, width, height;
};

// Pixels for `twips` at `dpi` dots per inch, to the nearest pixel.
constexpr int pixels(int twips, int dpi = 96) { return (twips * dpi + 720) / 1440; }

enum class Kind { Frame, InputBox, OutputBox };

struct Control {
    std::string_view name;
    Kind kind;
    std::string_view caption;  // also the name a screen reader gives it
    // What a screen reader tells of the control beside its name.
    std::string_view description;
    std::string_view parent;  // "Form1" or the name of the frame that holds it
    Twips place;              // relative to the parent's client area
    int tabIndex;
    std::optional<Line> line;  // the line a check box shows or drives
};

inline constexpr std::string_view formName = "Form1";
inline constexpr std::string_view timerName = "Timer1";
inline constexpr std::string_view title = "Vorlan";
// Left and top on the screen; width and height of the client area.
inline constexpr Twips form{1590, 1500, 4710, 3030};

// Timer1 ticks once a refresh, at the period that every Port library is
// built to be read at.
inline constexpr std::chrono::milliseconds timerInterval{PORT_REFRESH_MS};

// How often an input box is refreshed, in the words of its description.
constexpr std::string_view refreshedEvery(std::chrono::milliseconds interval)
{
    return interval == std::chrono::seconds{1} ? "every second" : "";
}
static_assert(!refreshedEvery(timerInterval).empty(),
              "the input boxes' descriptions have no words for Timer1's interval");

// An input box's description, made when the program is built so that the
// table below holds it as it holds its other texts. Text past the room
// fails the build.
class InputDescription {
public:
    consteval explicit InputDescription(std::string_view line)
    {
        const std::string_view parts[] = {"Shows the ", line, " line, refreshed ", refreshedEvery(timerInterval),
                                          ". Grayed while the line is unknown."};
        for (std::string_view part : parts)
            for (char letter : part) text_.at(length_++) = letter;
    }
    constexpr operator std::string_view() const { return {text_.data(), length_}; }

private:
    std::array<char, 96> text_{};
    std::size_t length_ = 0;
};

inline constexpr InputDescription showsDcd{"DCD"}, showsDsr{"DSR"}, showsCts{"CTS"}, showsRi{"RI"};

// Frames take no keyboard focus but hold their place in the tab order. An
// input box only shows its line (a click on it lasts until the next tick),
// which its description tells a screen reader's user.
// One control a row, laid out as the designer listed them.
// clang-format off
inline constexpr std::array<Control, 9> controls{{
    {"Frame2", Kind::Frame, "Inputs", "", formName, {120, 120, 4455, 1335}, 4, {}},
    {"Check3", Kind::InputBox, "DCD", showsDcd, "Frame2", {240, 480, 735, 495}, 8, Line::Dcd},
    {"Check2", Kind::InputBox, "DSR", showsDsr, "Frame2", {1320, 480, 735, 495}, 7, Line::Dsr},
    {"Check1", Kind::InputBox, "CTS", showsCts, "Frame2", {2400, 480, 735, 495}, 6, Line::Cts},
    {"Check4", Kind::InputBox, "RI", showsRi, "Frame2", {3480, 480, 735, 495}, 5, Line::Ri},
    {"Frame1", Kind::Frame, "Outputs", "", formName, {120, 1560, 4455, 1335}, 0, {}},
    {"Check5", Kind::OutputBox, "TXD", "Checked turns the TXD line on, unchecked turns it off.",
     "Frame1", {360, 480, 735, 255}, 1, Line::Txd},
    {"Check6", Kind::OutputBox, "DTR", "Checked turns the DTR line on, unchecked turns it off.",
     "Frame1", {1920, 480, 1335, 255}, 2, Line::Dtr},
    {"Check7", Kind::OutputBox, "RTS", "Checked turns the RTS line on, unchecked turns it off.",
     "Frame1", {3360, 480, 975, 255}, 3, Line::Rts},
}};
// clang-format on

// What a screen reader tells of `control` beside its name while its box
// shows `state`: its description and, for an input box while its line is
// unknown, the port's condition after it, which says why. Written into
// `text`, cut to fit at a character's start; the view of what was written.
std::string_view describedAs(const Control& control, CheckState state, std::string_view condition,
                             std::span<char> text);

// The controls in keyboard order: the outputs left to right, then the
// inputs right to left, each frame before its boxes.
constexpr std::array<Control, controls.size()> inTabOrder()
{
    auto sorted = controls;
    std::sort(sorted.begin(), sorted.end(), [](const Control& a, const Control& b) { return a.tabIndex < b.tabIndex; });
    return sorted;
}

// The check box of `line`.
constexpr const Control& boxOf(Line line)
{
    for (const Control& control : controls)
        if (control.line == line) return control;
    return controls[0];  // never reached: every line has its box
}

// The control named `name`; nothing for the form itself.
constexpr const Control* find(std::string_view name)
{
    for (const Control& control : controls)
        if (control.name == name) return &control;
    return nullptr;
}

struct Rgb {
    std::uint8_t red, green, blue;
};

// The window's background. The frames and the output boxes keep the
// toolkit's control colours; all text is the system's window-text colour.
inline constexpr Rgb formColour{224, 224, 224};
// The background of the four input boxes.
inline constexpr Rgb inputBoxColour{192, 192, 192};

// Contrast between two colours as WCAG 2 measures it: from 1 (the same
// luminance) to 21 (black on white).
double contrast(Rgb first, Rgb second);

// Text at least this far from its background reads for most users
// (WCAG's level AA for text of this size).
inline constexpr double readableContrast = 4.5;

// Whether the designed greys suit a theme whose text is `text`: true where
// that text reads on both of them, as the system's dark text does. Where it
// does not (dark and high-contrast themes with light text) the window takes
// the theme's own colours throughout, whose text reads on their backgrounds.
bool designedColoursSuit(Rgb text);

struct Font {
    std::string_view face;
    int hundredthsOfAPoint;
    int weight;   // 700 is bold
    int charset;  // 177 is Hebrew
};

// The window's font, which every control takes.
inline constexpr Font font{"MS Sans Serif", 825, 700, 177};

}  // namespace monitor::design
