// Which entry point reads or drives each line. The order of the rows
// is the order of the calls within one tick.
#pragma once

#include "Window.h"

#include "Module1.h"

#include <array>
#include <cstdint>

namespace monitor {

struct InputLine {
    std::int16_t (portlib::Module1::*read)();
    Line line;
};

struct OutputLine {
    void (portlib::Module1::*drive)(std::int16_t);
    Line line;
};

inline constexpr std::array inputLines{
    InputLine{&portlib::Module1::CTS, Line::Cts},
    InputLine{&portlib::Module1::DSR, Line::Dsr},
    InputLine{&portlib::Module1::DCD, Line::Dcd},
    InputLine{&portlib::Module1::RI, Line::Ri},
};

inline constexpr std::array outputLines{
    OutputLine{&portlib::Module1::TXD, Line::Txd},
    OutputLine{&portlib::Module1::DTR, Line::Dtr},
    OutputLine{&portlib::Module1::RTS, Line::Rts},
};

}  // namespace monitor
