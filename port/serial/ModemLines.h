// The modem-control lines of an open terminal, one request each, so that a
// line is changed without touching the others. Each function gives 0 or the
// errno of the refused request; a pty, for one, has no modem lines (ENOTTY).
#pragma once

namespace serial {

// Sets (`on`) or clears one output line, TIOCM_DTR or TIOCM_RTS.
int driveLine(int fd, int line, bool on);

// Holds the transmit line in a break (`on`) or ends the break.
int driveBreak(int fd, bool on);

// The state of one input line, TIOCM_CTS, TIOCM_DSR, TIOCM_CAR or TIOCM_RNG.
int readLine(int fd, int line, bool& on);

}  // namespace serial
