// The one port of a serial library: the device and settings that OPENCOM
// asked for, the device while it is open, and getting it back when it
// vanished (a USB adapter unplugged) without the caller noticing more than
// unknown line states.
#pragma once

#include "Platform.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace port {

using Clock = std::chrono::steady_clock;

// Whether a vanished device may be opened again at `now`, the last attempt
// (or the vanishing) having been at `lastAttempt`: at most once a second.
bool mayReopen(Clock::time_point now, Clock::time_point lastAttempt);

class Connection {
public:
    // `now` gives the time; tests give their own clock.
    explicit Connection(Clock::time_point (*now)() = Clock::now) : now_(now) {}

    // Lets go of any open device first; keeps nothing when the open fails.
    bool open(const std::string& path, const Settings& settings);

    // Lets go of the device, restoring it, and forgets it.
    void close();

    // The device to use now, or null when none is open. A device that
    // vanished is opened again here, with the same path and settings, when
    // mayReopen() allows.
    Device* device();

    // A request on device() failed with `error`: traces it and, when the
    // device has vanished, lets it go.
    void failed(Output line, bool on, ErrorCode error);
    void failed(Input line, ErrorCode error);

private:
    struct Wanted {
        std::string path;
        Settings settings;
    };

    void letGoIfVanished(ErrorCode error);

    Clock::time_point (*now_)();
    std::optional<Wanted> wanted_;  // from a successful open to close
    std::unique_ptr<Device> device_;
    Clock::time_point lastAttempt_{};
};

}  // namespace port
