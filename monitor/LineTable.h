// Which entry point each line uses and which box shows or drives it. The order
// of the rows is the order of the calls within one tick.
#pragma once

#include "Window.h"

#include "Module1.h"

#include <array>
#include <cstdint>

namespace monitor {

struct InputLine {
    std::int16_t (portlib::Module1::*read)();
    Box box;
};

struct OutputLine {
    void (portlib::Module1::*drive)(std::int16_t);
    Box box;
};

inline constexpr std::array inputLines{
    InputLine{&portlib::Module1::CTS, Box::Check1},
    InputLine{&portlib::Module1::DSR, Box::Check2},
    InputLine{&portlib::Module1::DCD, Box::Check3},
    InputLine{&portlib::Module1::RI, Box::Check4},
};

inline constexpr std::array outputLines{
    OutputLine{&portlib::Module1::TXD, Box::Check5},
    OutputLine{&portlib::Module1::DTR, Box::Check6},
    OutputLine{&portlib::Module1::RTS, Box::Check7},
};

}  // namespace monitor
