// The one port of a serial library: the device and settings that OPENCOM
// asked for, the device while it is open, and getting it when it is not
// there yet or back when it vanished (a USB adapter plugged in late, or
// unplugged and plugged in again) without the caller noticing more than
// unknown line states. Only the port's own device is taken: never another
// program's pseudo-terminal, and on a plain path never another adapter.
#pragma once

#include "Condition.h"
#include "Platform.h"

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <string_view>

namespace port {

using Clock = std::chrono::steady_clock;

// Whether the device may be tried again at `now`, the last attempt (or the
// vanishing, or OPENCOM) having been at `lastAttempt`. The caller ticks about
// once a second; a tick that comes a little early still gets its attempt,
// while the other calls of the same tick do not.
bool mayReopen(Clock::time_point now, Clock::time_point lastAttempt);

enum class Verdict {
    Take,    // open it
    Wait,    // not this one (or none): look again at the next attempt
    GiveUp,  // the port's pseudo-terminal is gone and never comes back
};

// What to do with `found`, the device now at the port's path (nothing when
// there is none), for a port bound to `bound`: the device found at the path
// at OPENCOM or at the first open since (nothing when there was none yet).
// `namesOneAdapter`: the path names one adapter whatever device it is now
// (platform::namesOneAdapter).
Verdict judge(bool namesOneAdapter, const std::optional<Identity>& bound, const std::optional<Identity>& found);

class ComPort {
public:
    // `now` gives the time; tests give their own clock.
    explicit ComPort(Clock::time_point (*now)() = platform::now) : now_(now) {}

    // Lets go of any open device first. When the open fails, the port is
    // still wanted: device() tries again. `namedBy`: what named `path`
    // (PORT_COMn or a ports file), empty for COMn's own device. A path cut
    // to fit a Text is refused: it might name another device.
    bool open(const Text& path, const Settings& settings, const Text& namedBy = {});

    // Lets go of the device, restoring it, and forgets the port.
    void close();

    // OPENCOM was given malformed settings: closes, and says so.
    void refuse(const char* settings);

    // OPENCOM's port is not to be opened at all: closes, and says why
    // (`status`). Nothing is tried again.
    void refuse(const Settings& settings, const Text& namedBy, Status status);

    // The device to use now, or null when none is open. A port whose device
    // is not open is tried again here, when mayReopen() allows and judge()
    // takes what is at the path.
    Device* device();

    // A request on device() failed with `error`: traces it and, when the
    // device has vanished, lets it go. A read whose device has told why
    // already (Error::alreadyTold) changes nothing.
    void failed(Output line, bool on, const Error& error);
    void failed(Input line, const Error& error);

    // An input was read from device() as `on`: notes the changes of it
    // that the device missed since its last read. Gives whether `on` is the
    // line's state; false where the device's driver makes it up.
    bool succeeded(Input line, bool on);

    // How many times the line changed and changed back before the read that
    // succeeded() was told of last (LineNotes::Missed).
    unsigned missedAtLastRead(Input line) const { return missed_[static_cast<std::size_t>(line)].times; }

    // The port's condition in words (STATUS).
    const Text& statusText();

private:
    struct Wanted {
        Text path;
        Settings settings;
    };

    void tryAgain();
    void letGoIfVanished(ErrorCode error);
    // A new condition also ends the failures that repeated in the old one.
    void setStatus(Status status);
    void openFailed(const Text& path, const Error& failure);

    Clock::time_point (*now_)();
    std::optional<Wanted> wanted_;   // from OPENCOM to CLOSECOM, or to giving up
    std::optional<Identity> bound_;  // see judge()
    std::unique_ptr<Device> device_;
    Clock::time_point lastAttempt_{};
    PortName port_;  // from OPENCOM on, for the texts
    Settings settings_;
    Status status_;
    std::array<LineNotes::Missed, inputCount> missed_{};  // while Open
    Text text_;                                           // of status_ and the notes; made when asked for
};

}  // namespace port
