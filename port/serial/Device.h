// One serial device held open: taken exclusively, in raw mode with the line
// settings, and handed back with its own termios when let go.
#pragma once

#include "Settings.h"

#include <termios.h>

#include <optional>
#include <string>

namespace serial {

// The device that COMn names: PORT_COMn when set and not empty, else
// /dev/ttyS(n-1).
std::string devicePath(unsigned number);

// The termios speed for `baud`, or nothing when termios names no such rate.
std::optional<speed_t> termiosSpeed(unsigned baud);

// Raw mode with the data bits, parity and stop bits of `settings`; no flow
// control, so that RTS and DTR stay ours to drive; the receiver on and
// the modem lines not needed to open (CLOCAL). The speed is left as it is.
void makeRaw(termios& t, const port::Settings& settings);

class Device {
public:
    // Opens `path` without making it the controlling terminal and without
    // waiting for carrier, takes it exclusively (TIOCEXCL, and flock because
    // root is not held back by TIOCEXCL), saves its termios and sets raw mode
    // at the speed of `settings`. Refuses anything but a character device, so
    // that no regular file is ever locked. On failure the descriptor is
    // closed, the failure traced, and nothing given.
    static std::optional<Device> open(const std::string& path, const port::Settings& settings);

    Device(Device&& other) noexcept;
    Device& operator=(Device&& other) noexcept;
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // Ends a break, gives up exclusive use, restores the saved termios and
    // closes.
    ~Device();

    int fd() const { return fd_; }
    const std::string& path() const { return path_; }

    // The device has gone: close the descriptor, with nothing left to restore.
    void abandon();

private:
    Device(int fd, std::string path, const termios& saved);

    int fd_ = -1;
    std::string path_;
    termios saved_{};
};

}  // namespace serial
