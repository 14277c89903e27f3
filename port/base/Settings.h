// The settings string of OPENCOM, "COMn,baud,parity,data,stop", parsed
// strictly and completely. Shared by every Port library here, the serial
// libraries' and the loopback plug's; pure, so that it can be tested and
// fuzzed on its own. Which baud rates a device can be set to is the
// system's: the caller gives them (platform::baudRates()).
#pragma once

#include "Result.h"

#include <optional>
#include <span>
#include <string_view>

namespace port {

enum class Parity { None, Even, Odd, Mark, Space };

struct Settings {
    unsigned number = 0;  // n of COMn, from 1
    unsigned baud = 0;    // one of the rates given to parseSettings()
    Parity parity = Parity::None;
    unsigned dataBits = 8;  // 5 to 8
    unsigned stopBits = 1;  // 1 or 2
    bool operator==(const Settings&) const = default;
};

// The highest n accepted in COMn.
inline constexpr unsigned maxPortNumber = 256;

// Gives the settings, or an error whose `what` says that the text is not
// exactly of the form "COMn,baud,parity,data,stop": n from 1 to
// maxPortNumber, a baud rate that is one of `baudRates`, parity N, E, O, M
// or S, data bits 5 to 8, stop bits 1 or 2. Letters may be of either case;
// numbers have no sign, no leading zero and no spaces.
Result<Settings> parseSettings(std::string_view text, std::span<const unsigned> baudRates);

// n of a port name "COMn" (of either case), as parseSettings() reads it;
// nothing for any other text.
std::optional<unsigned> parsePortName(std::string_view name);

namespace platform {

// The baud rates that a device of this system can be set to, in ascending
// order. Each platform folder defines it in its port_baud_rates library
// (port/serial: the speeds that termios names; port/serial-win32: the rates
// it offers SetCommState), which the loopback plug links too, so that it
// opens for the settings that a serial library opens.
std::span<const unsigned> baudRates();

}  // namespace platform
}  // namespace port
