// The baud rates of Linux serial devices: the speeds that termios names.
#pragma once

#include <termios.h>

#include <optional>

namespace serial {

// The termios speed for `baud`, or nothing when termios names no such rate.
std::optional<speed_t> termiosSpeed(unsigned baud);

}  // namespace serial
