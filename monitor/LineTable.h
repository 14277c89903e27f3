// Which entry point each line uses and which box shows or drives it. The order
// of the rows is the order of the calls within one tick.
#pragma once

#include "CheckBoxes.h"

#include "Module1.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace monitor {

struct InputLine {
    std::string_view name;
    std::int16_t (portlib::Module1::*read)();
    Box box;
};

struct OutputLine {
    std::string_view name;
    void (portlib::Module1::*drive)(std::int16_t);
    Box box;
};

inline constexpr std::array inputLines{
    InputLine{"CTS", &portlib::Module1::CTS, Box::Check1},
    InputLine{"DSR", &portlib::Module1::DSR, Box::Check2},
    InputLine{"DCD", &portlib::Module1::DCD, Box::Check3},
    InputLine{"RI", &portlib::Module1::RI, Box::Check4},
};

inline constexpr std::array outputLines{
    OutputLine{"TXD", &portlib::Module1::TXD, Box::Check5},
    OutputLine{"DTR", &portlib::Module1::DTR, Box::Check6},
    OutputLine{"RTS", &portlib::Module1::RTS, Box::Check7},
};

}  // namespace monitor
