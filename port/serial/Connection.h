// The one port of the library: the device and settings that OPENCOM asked
// for, the device while it is open, and getting it back when it vanished
// (a USB adapter unplugged) without the caller noticing more than unknown
// line states.
#pragma once

#include "Device.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace serial {

class Connection {
public:
    // Lets go of any open device first; keeps nothing when the open fails.
    bool open(const std::string& path, const port::Settings& settings);

    // Lets go of the device, restoring its termios, and forgets it.
    void close();

    // The descriptor to use now, or -1 when no device is open. A device
    // that vanished is reopened here, with the same path and settings, at
    // most once a second.
    int fd();

    // A request on fd() failed with `error`: traces it and, when the device
    // has vanished (EIO, ENXIO, ENODEV), releases the descriptor.
    void failed(std::string_view what, int error);

private:
    struct Wanted {
        std::string path;
        port::Settings settings;
    };

    std::optional<Wanted> wanted_;  // from a successful open to close
    std::optional<Device> device_;
    std::chrono::steady_clock::time_point lastAttempt_{};
};

}  // namespace serial
