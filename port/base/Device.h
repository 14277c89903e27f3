// A device as the shared core holds it: one serial device (or remote port)
// open exclusively, its lines by name, and what tells it from another device
// that appears later at the same path. Each serial library makes its own
// devices (Platform.h's platform::open); the core only drives and reads them.
#pragma once

#include "CHeap.h"
#include "InplaceVector.h"
#include "Result.h"
#include "Settings.h"
#include "Text.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace port {

struct Status;

enum class Output { DTR, RTS, TXD };
enum class Input { CTS, DSR, DCD, RI };
// Every input, in the order of the enum: what a loop over the inputs goes
// through, so that a line added to the enum is added here and nowhere else.
inline constexpr std::array inputs{Input::CTS, Input::DSR, Input::DCD, Input::RI};
inline constexpr std::size_t inputCount = inputs.size();

// "CTS", "DSR", "DCD", "RI".
constexpr const char* name(Input line)
{
    switch (line) {
    case Input::CTS: return "CTS";
    case Input::DSR: return "DSR";
    case Input::DCD: return "DCD";
    case Input::RI: return "RI";
    }
    return "?";
}

// A change of an input as the system timed it when it came, between two
// reads of the line.
struct TimedChange {
    std::chrono::steady_clock::time_point at;  // on platform::now()'s clock
    Input line = Input::CTS;
    bool on = false;  // the level it changed to, or is at again
    // The changes and changes back before `at` that came faster than the
    // system timed them one by one (see MissedChanges' roundTrips()).
    unsigned roundTrips = 0;
};

// The timed changes since they were last taken, oldest first, and how many
// more came than they hold (a line that chatters), whose times are lost.
struct TimedChanges {
    InplaceVector<TimedChange, 64> changes;
    unsigned untimed = 0;
};

// One serial device held open exclusively, in raw mode with the line
// settings asked for. Requests return at once; a refused one gives the
// system's error (Error::code), taken right at the call that refused it.
class Device : public CHeap {
public:
    Device() = default;
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // Ends a break, gives up exclusive use, restores the settings found at
    // open and closes.
    virtual ~Device() = default;

    // Sets (`on`) or clears DTR or RTS; TXD on holds a break, off ends it.
    virtual Result<void> drive(Output line, bool on) = 0;

    // The state of one input line: true when it is on. A line that the
    // device cannot tell for now, having said why already (a remote port
    // not connected), fails with Error::alreadyTold.
    virtual Result<bool> read(Input line) = 0;

    // What the device is, for the texts ("this USB CDC device"), when its
    // driver answers for `line` without being able to read it; else null.
    virtual const char* unreadable(Input) const { return nullptr; }

    // Asked right after each read of `line` that gave `on`: how many times
    // at least the line changed and changed back since the read of it before,
    // as far as the system counts its changes (see MissedChanges); 0 where
    // it counts none.
    virtual unsigned missedChanges(Input, bool) { return 0; }

    // Gives the changes of the inputs that the system timed since the last
    // call (or the open), for the record of the lines; false for a device
    // whose system times none, of which only missedChanges() tells.
    virtual bool timedChanges(TimedChanges&) { return false; }

    // The device has gone: close it, with nothing left to restore.
    virtual void abandon() = 0;

    // A device that knows more of its condition than its requests show (a
    // remote port) tells it here; null for one that is well while its
    // requests succeed.
    virtual const Status* status() const { return nullptr; }
};

// What tells a device from another that appears later at the same path, as
// far as the system says without opening it.
struct Identity {
    // A pseudo-terminal: its number goes to the next program that opens one.
    bool pseudoTerminal = false;
    // The device number (st_rdev on Linux); 0 where there is none.
    std::uint64_t number = 0;
    // What tells this device from another with the same number: a USB
    // adapter's serial number, else where it is attached; a
    // pseudo-terminal's creation time. Empty when the system says nothing.
    Text instance;

    bool operator==(const Identity&) const = default;
};

}  // namespace port
