#include "Condition.h"

#include "StatusReply.h"

namespace port {
namespace {

char parityLetter(Parity parity)
{
    switch (parity) {
    case Parity::None: return 'N';
    case Parity::Even: return 'E';
    case Parity::Odd: return 'O';
    case Parity::Mark: return 'M';
    case Parity::Space: return 'S';
    }
    return '?';
}

// The system's error, else the fact that stands for it.
Text why(const Status& status) { return status.error != 0 ? platform::reason(status.error) : status.fact; }

// "; CTS cannot be read through this USB CDC device" for each line that the
// device cannot read, then "; DCD dropped and came back 2 times since the
// last refresh, last at 12:01:03.412" for each that changed and came back.
// A line that is off at the read rose and fell.
Text notesText(const LineNotes& notes)
{
    Text text;
    for (std::size_t i = 0; i < inputCount; ++i)
        if (notes.unreadable[i] != nullptr)
            text += join("; ", name(static_cast<Input>(i)), " cannot be read through ", notes.unreadable[i]);
    for (std::size_t i = 0; i < inputCount; ++i) {
        const LineNotes::Missed& missed = notes.missed[i];
        if (missed.times == 0) continue;
        text += join("; ", name(static_cast<Input>(i)), missed.on ? " dropped and came back " : " rose and fell ",
                     missed.times == 1 ? Text("once") : join(missed.times, " times"),
                     " since the last refresh, last at ", missed.at);
    }
    return text;
}

// The start of the fact of an InUse status whose holder is a lock file
// that names no running program (no PID in it, a process that has gone, a
// link or a FIFO in its place), the file's path following it: "a lock file
// that names no running program: /run/lock/LCK..ttyUSB0". No program's own
// fact starts so: the name of a program (/proc/PID/comm) has at most 15 bytes.
constexpr std::string_view unnamedLockFact = "a lock file that names no running program: ";

// "1200 baud, 8N1".
Text lineSettingsText(const Settings& settings)
{
    return join(settings.baud, " baud, ", settings.dataBits, parityLetter(settings.parity), settings.stopBits);
}

// The one place that names the holder: "in use by another program", or by
// the holder that the system names; for a lock file that names no running
// program (unnamedLockFact), which file it is and that it may be removed.
Text inUseText(const Status& status)
{
    if (status.fact.view().starts_with(unnamedLockFact))
        return join("a lock file that names no running program holds it: ", tail(status.fact, unnamedLockFact.size()),
                    ". Remove it if no program uses the port");
    Text text = status.fact.empty() ? Text("in use by another program") : "in use by " + status.fact;
    if (status.error != 0) text += join(": ", platform::reason(status.error));
    return text;
}

// How the texts of one port name it.
struct Naming {
    Text com;           // "COM1"
    Text subject;       // "COM1 (/dev/ttyUSB0)", or "COM1" where the device has that name
    Text open;          // "COM1 is /dev/ttyUSB0, 1200 baud, 8N1"
    Text nameYourPort;  // "Name your port with PORT_COM1, e.g. PORT_COM1=/dev/ttyUSB0"
};

Naming namingOf(const PortName& port, const Settings& settings)
{
    const Text com = join("COM", port.number);
    const Text device = platform::shownName(port.device);
    return {com, device == com ? com : join(com, " (", device, ")"),
            join(device == com ? com + " is open, " : join(com, " is ", device, ", "), lineSettingsText(settings)),
            join("Name your port with PORT_", com, ", e.g. PORT_", com, "=", platform::exampleDevice())};
}

// An open port, local or remote: what is known of its lines.
Text openPortText(const Naming& names, const Status& status, const LineNotes& notes)
{
    switch (status.condition) {
    case Condition::NoModemLines:
        return names.open + ", but it has no modem-control lines" +
               (status.fact.empty() ? Text() : join(" (", status.fact, ")"));
    case Condition::LinesRefused: return names.open + ", but its lines cannot be read: " + why(status);
    case Condition::WaitingForLines: return names.open + "; the server has not told the lines' state yet";
    case Condition::Open:
    default: return names.open + (status.fact.empty() ? Text() : "; " + status.fact) + notesText(notes);
    }
}

// A local device that is not open, or went.
Text deviceProblemText(const Naming& names, const PortName& port, const Status& status)
{
    const Text& subject = names.subject;
    const char* restart = "Restart the program to use what is there now";
    switch (status.condition) {
    case Condition::NoDevice:
        return subject + ": no such device. " +
               (port.namedBy.empty() ? names.nameYourPort
                                     : join("It is taken when it appears; ", port.namedBy, " may name another"));
    case Condition::NotTerminal:
        return subject + ": not a terminal" + (status.fact.empty() ? Text() : " but " + status.fact) + ". " +
               names.nameYourPort;
    case Condition::NotSerialPort:
        return subject + ": not a serial port but " + status.fact + ". " + names.nameYourPort;
    case Condition::Denied:
        if (status.fact.empty()) return subject + ": cannot open: " + why(status);
        return subject + ": cannot open: permission denied. Add your user to the " + status.fact +
               " group and log in again.";
    case Condition::InUse: return subject + ": " + inUseText(status);
    case Condition::OtherDevice:
        return subject + ": another device than the port's own is there now, and is not taken. " + restart;
    case Condition::Vanished:
        return subject + ": the device has gone (" + why(status) + "). It is taken again when it is back";
    case Condition::PtyClosed:
        return subject +
               ": the pseudo-terminal has closed. It is not opened again: its number goes to the next "
               "program that opens one";
    case Condition::PtyMoved:
        return subject +
               ": the path no longer leads to the pseudo-terminal it had, and what is there is not "
               "taken. " +
               restart;
    case Condition::CannotOpen:
    default: return subject + ": cannot open: " + why(status);
    }
}

// A remote port on its way to a working session, or off it.
Text remotePortText(const Text& subject, const Status& status)
{
    switch (status.condition) {
    case Condition::BadUrl: return subject + ": not a usable URL: " + status.fact + ". Write it as rfc2217://host:port";
    case Condition::LookingUp: return subject + ": looking up " + status.fact;
    case Condition::CannotResolve: return subject + ": cannot resolve " + status.fact + "; trying again";
    case Condition::Connecting: return subject + ": connecting";
    case Condition::CannotConnect: return subject + ": cannot connect: " + why(status) + "; trying again";
    case Condition::NotRfc2217:
        return subject +
               ": the server does not speak RFC 2217 (it refuses the Com Port option), so the lines "
               "cannot be reached";
    case Condition::Negotiating: return subject + ": connected, agreeing on the Com Port option (RFC 2217)";
    case Condition::Lost: return subject + ": connection lost: " + why(status) + "; reconnecting";
    case Condition::TakenOver:
    default:
        return subject +
               ": the server closed the connection, as it does when another client takes the port; taking it "
               "back in " +
               status.fact;
    }
}

}  // namespace

Text digits(unsigned value, std::size_t width)
{
    const Text number = join(value);
    Text text;
    for (std::size_t zeros = number.size(); zeros < width; ++zeros) text += '0';
    return text + number;
}

Text clockText(const TimeOfDay& time)
{
    return join(digits(time.hour, 2), ':', digits(time.minute, 2), ':', digits(time.second, 2), '.',
                digits(time.millisecond, 3));
}

Text badSettingsText(const char* given)
{
    const Text shown = given != nullptr ? join('"', given, '"') : Text("(none)");
    return join(badSettingsBefore, shown, badSettingsAfter);
}

Text holderText(const Holder& holder)
{
    if (!holder.named) return join(unnamedLockFact, holder.lock);
    if (holder.pid == 0) return "another program";
    const Text pid = join("PID ", holder.pid);
    return holder.program.empty() ? pid : join(holder.program, " (", pid, ")");
}

// Each condition has its words in the helper for its kind of port; only
// those that say nothing of the device are here.
Text conditionText(const PortName& port, const Settings& settings, const Status& status, const LineNotes& notes)
{
    const Naming names = namingOf(port, settings);
    switch (status.condition) {
    case Condition::NotOpen: return noPortOpen;
    case Condition::BadSettings: return status.fact;
    case Condition::BrokenPortsFile:
        return join(names.com, ": not opened: ", status.fact, ". Mend the ports file, or name the port with PORT_",
                    names.com);
    case Condition::Open:
    case Condition::NoModemLines:
    case Condition::LinesRefused:
    case Condition::WaitingForLines: return openPortText(names, status, notes);
    case Condition::NoDevice:
    case Condition::NotTerminal:
    case Condition::NotSerialPort:
    case Condition::Denied:
    case Condition::InUse:
    case Condition::CannotOpen:
    case Condition::OtherDevice:
    case Condition::Vanished:
    case Condition::PtyClosed:
    case Condition::PtyMoved: return deviceProblemText(names, port, status);
    case Condition::BadUrl:
    case Condition::LookingUp:
    case Condition::CannotResolve:
    case Condition::Connecting:
    case Condition::CannotConnect:
    case Condition::NotRfc2217:
    case Condition::Negotiating:
    case Condition::Lost:
    case Condition::TakenOver: return remotePortText(names.subject, status);
    }
    return names.subject;
}

}  // namespace port
