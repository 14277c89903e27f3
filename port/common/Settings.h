// The settings string of OPENCOM, "COMn,baud,parity,data,stop", parsed
// strictly and completely. Shared by every Port library here, the loopback
// plug's too; pure, so that it can be tested and fuzzed on its own.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace port {

enum class Parity { None, Even, Odd, Mark, Space };

struct Settings {
    unsigned number = 0;  // n of COMn, from 1
    unsigned baud = 0;    // one of standardBaudRates()
    Parity parity = Parity::None;
    unsigned dataBits = 8;  // 5 to 8
    unsigned stopBits = 1;  // 1 or 2
    bool operator==(const Settings&) const = default;
};

// The highest n accepted in COMn.
inline constexpr unsigned maxPortNumber = 256;

// Gives the settings, or nothing when the text is not exactly of the form
// "COMn,baud,parity,data,stop": n from 1 to maxPortNumber, a baud rate that
// termios names (110 to 4000000), parity N, E, O, M or S, data bits 5 to 8,
// stop bits 1 or 2. Letters may be of either case; numbers have no sign, no
// leading zero and no spaces.
std::optional<Settings> parseSettings(std::string_view text);

// n of a port name "COMn" (of either case), as parseSettings() reads it;
// nothing for any other text.
std::optional<unsigned> parsePortName(std::string_view name);

// The baud rates that the parser accepts, in ascending order.
std::span<const unsigned> standardBaudRates();

// Whether `baud` is one of standardBaudRates().
bool isStandardBaudRate(unsigned baud);

}  // namespace port
