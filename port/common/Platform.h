// What each serial Port library brings to the shared core: its device, held
// open by one object, and a few facts about its system. The core (Connection,
// the trace and the entry points) is the same on every system; a library
// defines the functions of `platform` once, in its own folder.
#pragma once

#include "CHeap.h"
#include "Result.h"
#include "Settings.h"
#include "Text.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace port {

struct Status;

// What Device::read fails with for a line that the device cannot tell for now
// and has said why in the trace already (a remote port not connected): the
// line reads unknown, and nothing more is traced.
inline constexpr ErrorCode unknownState = 0xFFFFFFFF;

enum class Output { DTR, RTS, TXD };
enum class Input { CTS, DSR, DCD, RI };
inline constexpr std::size_t inputCount = 4;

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

// One serial device held open exclusively, in raw mode with the line
// settings asked for. Requests return at once; a refused one gives the
// system's error, taken right at the call that refused it.
class Device : public CHeap {
public:
    Device() = default;
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // Ends a break, gives up exclusive use, restores the settings found at
    // open and closes.
    virtual ~Device() = default;

    // Sets (`on`) or clears DTR or RTS; TXD on holds a break, off ends it.
    virtual Result<void, ErrorCode> drive(Output line, bool on) = 0;

    // The state of one input line: true when it is on.
    virtual Result<bool, ErrorCode> read(Input line) = 0;

    // What the device is, for the texts ("this USB CDC device"), when its
    // driver answers for `line` without being able to read it; else null.
    virtual const char* unreadable(Input) const { return nullptr; }

    // Asked right after each read of `line` that gave `on`: how many times
    // at least the line changed and changed back since the read of it before,
    // as far as the system counts its changes (see MissedChanges); 0 where
    // it counts none.
    virtual unsigned missedChanges(Input, bool) { return 0; }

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

struct TimeOfDay {
    unsigned hour = 0, minute = 0, second = 0, millisecond = 0;
};

namespace platform {

// The device that COMn names when PORT_COMn names none.
Text devicePath(unsigned number);

// The device for a name that PORT_COMn gives, in the platform's own form.
Text namedDevice(const Text& name);

// What the device at `path` is, found without opening it, or the error
// (Error::code) that says why there is no device there. Traces nothing.
Result<Identity> identify(const Text& path);

// Why open() gave no device: the step that failed, for the trace, and the
// system's error (0 when the device at the path was not the one expected).
struct OpenFailure {
    Text step = {};
    ErrorCode error = 0;
    // The program that holds the port, such as "minicom (PID 1234)", when
    // the system tells.
    Text holder = {};
};

// Opens `path`, takes it exclusively, saves its settings and applies raw mode
// with `settings`. When `expected` is given, a device other than that one
// (the path changed since identify()) is closed again untouched. Nothing is
// traced.
Result<std::unique_ptr<Device>, OpenFailure> open(const Text& path, const Settings& settings, const Identity* expected);

// What `error`, from identify() or open() on `path`, means to the person at
// the machine, with the facts that the platform can add (what is at the
// path, the group that may open it).
Status problem(const Text& path, ErrorCode error);

// Whether a refused read of the lines means that the device has none.
bool noModemLines(ErrorCode error);

// The device as the texts show it (Windows: "COM3" for "\\.\COM3").
Text shownName(const Text& path);

// A device that PORT_COMn could name, for the texts' example.
const char* exampleDevice();

// Whether `path` names one adapter whatever device node it has now, such as
// a udev link under /dev/serial/by-id or /dev/serial/by-path.
bool namesOneAdapter(std::string_view path);

// Whether `error` means the device has gone, rather than that it refused one
// request.
bool vanished(ErrorCode error);

// The system's text for `error`.
Text reason(ErrorCode error);

// A clock that never goes back, for the timing of reconnects: steady_clock
// on Linux, the tick count on Windows (where libstdc++'s steady_clock calls
// winpthreads, which imports functions that Windows XP lacks).
std::chrono::steady_clock::time_point now();

// The local time of day now.
TimeOfDay localTime();

// The system's name of the request that drives or reads a line, for the trace.
const char* request(Output line, bool on);
const char* request(Input line);

}  // namespace platform
}  // namespace port
