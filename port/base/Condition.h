// The condition of a serial library's port, as STATUS tells it to the person
// at the machine: what the library found, and what to do about it. The texts
// are made here only; a platform gives the facts that differ (the system's
// message, the group that may open a device, what is at a path).
#pragma once

#include "Platform.h"
#include "Text.h"

#include <array>
#include <utility>

namespace port {

enum class Condition {
    NotOpen,        // no OPENCOM yet, or CLOSECOM
    BadSettings,    // OPENCOM's settings are malformed; `fact`: the whole text
    Open,           // the device is open and tells its lines; `fact`: what else of them (a storm)
    NoModemLines,   // open, but it has no modem-control lines (a pty)
    LinesRefused,   // open, but reading its lines fails otherwise
    NoDevice,       // nothing at the path
    NotTerminal,    // a file, a folder, a device that is no terminal; `fact`: what it is
    NotSerialPort,  // a terminal that stands for another, such as the console; `fact`: which
    Denied,         // not ours to open; `fact`: the group that may open it
    InUse,          // another program holds it; `fact`: who, when the system tells
    CannotOpen,     // any other failure to open or set it up
    OtherDevice,    // another device than the port's own is at the path
    Vanished,       // the device went while open (unplugged)
    PtyClosed,      // its pseudo-terminal closed: never taken again
    PtyMoved,       // the path no longer leads to its pseudo-terminal: never taken again
    BadUrl,         // `fact`: what is wrong with the URL
    LookingUp,      // a remote port: looking its host up
    CannotResolve,  // `fact`: the resolver's reason
    Connecting,
    CannotConnect,    // refused, unreachable; `fact` instead of `error` for a timeout
    NotRfc2217,       // the server refuses the Com Port option
    Negotiating,      // connected, the Com Port option not yet agreed
    WaitingForLines,  // agreed, the server has not told the lines yet
    Lost,             // the connection was lost; `fact` instead of `error` for silence
    TakenOver,        // the server closed a working session, as when another client takes the port; `fact`: the wait
    // A ports file was to name the device and cannot: nothing is opened.
    // `fact`: the file and what is wrong, "FILE, line 3: why" or "FILE: why".
    BrokenPortsFile,
};

struct Status {
    Status(Condition c = Condition::NotOpen, ErrorCode e = 0) : condition(c), error(e) {}
    Status(Condition c, ErrorCode e, const Text& f) : condition(c), error(e), fact(f) {}

    Condition condition;
    ErrorCode error;  // the system's error, when it gave one
    Text fact;        // see Condition

    bool operator==(const Status&) const = default;
};

// The port that the texts speak of: COMn and the device or URL used.
struct PortName {
    unsigned number = 0;
    Text device;
    // What named the device, "PORT_COMn" or a ports file's path; empty
    // when it is COMn's own.
    Text namedBy;
};

// What an open port tells of its inputs besides its condition, each array
// indexed by Input.
struct LineNotes {
    // What the device is ("this USB CDC device") where its driver answers
    // for the line without being able to read it; else null.
    std::array<const char*, inputCount> unreadable{};

    // The line's changes that came and went between its last two reads.
    struct Missed {
        unsigned times = 0;  // round trips; 0: none
        bool on = false;     // the level at the last read
        Text at;             // when the library noticed, as clockText() writes it

        bool operator==(const Missed&) const = default;
    };
    std::array<Missed, inputCount> missed{};
};

// The text of `status` for the port, such as "COM1 is /dev/ttyUSB0, 1200
// baud, 8N1" or "COM1 (/dev/ttyS0): no such device. Name your port with
// PORT_COM1, e.g. PORT_COM1=/dev/ttyUSB0". An open port's text goes on with
// its `notes`: "...; CTS cannot be read through this USB CDC device; DCD
// dropped and came back 2 times since the last refresh, last at
// 12:01:03.412".
Text conditionText(const PortName& port, const Settings& settings, const Status& status, const LineNotes& notes = {});

// "12:01:03.412".
Text clockText(const TimeOfDay& time);

// `value` in decimal, with zeros before it to `width` digits.
Text digits(unsigned value, std::size_t width);

// After an OPENCOM whose settings string is malformed (`given` is null when
// there was none).
Text badSettingsText(const char* given);

// The fact of an InUse status for `holder`: "minicom (PID 1234)", "PID
// 1234" or "another program"; for a lock file that names no running
// program, that fact and the file, which conditionText() tells apart.
Text holderText(const Holder& holder);

}  // namespace port
