// termios sets a speed by its name (B1200), not by its number: the rates
// that a device can be set to are the ones it names.
#include "BaudRates.h"

#include "Settings.h"

#include <array>
#include <cstddef>
#include <span>

namespace serial {
namespace {

struct Speed {
    unsigned baud;
    speed_t speed;
};

constexpr Speed speeds[] = {
    {110, B110},         {134, B134},         {150, B150},         {200, B200},         {300, B300},
    {600, B600},         {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},     {115200, B115200},
    {230400, B230400},   {460800, B460800},   {500000, B500000},   {576000, B576000},   {921600, B921600},
    {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000},
    {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

constexpr auto rates = [] {
    std::array<unsigned, std::size(speeds)> bauds{};
    for (std::size_t i = 0; i < bauds.size(); ++i) bauds[i] = speeds[i].baud;
    return bauds;
}();

}  // namespace

std::optional<speed_t> termiosSpeed(unsigned baud)
{
    for (const Speed& s : speeds)
        if (s.baud == baud) return s.speed;
    return std::nullopt;
}

}  // namespace serial

namespace port::platform {

std::span<const unsigned> baudRates() { return serial::rates; }

}  // namespace port::platform
