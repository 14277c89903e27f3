// SetCommState takes the rate itself (DCB.BaudRate), and each driver makes
// what it can: a rate it cannot make fails SetCommState. These are the
// rates offered, the common ones from 110 to 4000000 baud; the same as the
// Linux library's, so that a settings string opens a port on both systems.
#include "Settings.h"

#include <array>
#include <span>

namespace port::platform {
namespace {

constexpr std::array<unsigned, 28> rates{
    110,     134,     150,     200,     300,     600,     1200,    1800,    2400,   4800,
    9600,    19200,   38400,   57600,   115200,  230400,  460800,  500000,  576000, 921600,
    1000000, 1152000, 1500000, 2000000, 2500000, 3000000, 3500000, 4000000,
};

}  // namespace

std::span<const unsigned> baudRates() { return rates; }

}  // namespace port::platform
