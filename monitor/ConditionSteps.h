// The port's conditions as a window meets them, one tick after another, and
// what the window then tells of them: the table that both front ends'
// window tests run through their fake Port library.
#pragma once

#include "Design.h"
#include "Window.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace monitor::conditions {

struct Step {
    const char* name;
    std::array<std::int16_t, 4> inputs;  // what CTS, DSR, DCD and RI read
    const char* condition;               // what the library's STATUS tells
    // Whether each input box (CTS, DSR, DCD, RI) carries the condition in
    // its description: the boxes that show grayed.
    std::array<bool, 4> described;
};

// One step a row.
// clang-format off
inline constexpr Step steps[] = {
    {"a port that works", {1, 0, 1, 0}, "COM1 is /dev/ttyUSB0, 1200 baud, 8N1", {false, false, false, false}},
    {"denied",
     {2, 2, 2, 2},
     "COM1 (/dev/ttyUSB0): cannot open: permission denied. Add your user to the dialout group and log in again.",
     {true, true, true, true}},
    {"one line unknown", {0, 2, 1, 0}, "COM1 is rfc2217://bench-pi.local:2217, connected", {false, true, false, false}},
    {"back", {0, 0, 0, 0}, "COM1 is /dev/ttyUSB0, 1200 baud, 8N1", {false, false, false, false}},
    {"in another language", {2, 0, 0, 0}, "COM1 (/dev/ttyS0) : p\xC3\xA9riph\xC3\xA9rique absent", {true, false, false, false}},
    {"telling none", {2, 2, 2, 2}, "", {false, false, false, false}},
};
// clang-format on

inline constexpr std::array<Line, 4> inputs{Line::Cts, Line::Dsr, Line::Dcd, Line::Ri};

// The description a screen reader is to hear for an input box at `step`.
inline std::string expectedDescription(const Step& step, std::size_t input)
{
    std::string described(design::boxOf(inputs.at(input)).description);
    if (step.described.at(input)) described += std::string(" ") + step.condition;
    return described;
}

}  // namespace monitor::conditions
