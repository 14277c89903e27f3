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

}  // namespace

Text clockText(const TimeOfDay& time)
{
    const auto digits = [](unsigned value, std::size_t width) {
        const Text number = join(value);
        Text text;
        for (std::size_t zeros = number.size(); zeros < width; ++zeros) text += '0';
        return text + number;
    };
    return join(digits(time.hour, 2), ':', digits(time.minute, 2), ':', digits(time.second, 2), '.',
                digits(time.millisecond, 3));
}

Text lineSettingsText(const Settings& settings)
{
    return join(settings.baud, " baud, ", settings.dataBits, parityLetter(settings.parity), settings.stopBits);
}

// The one place that will name the holder: the lock file's process, when
// the system tells it.
Text badSettingsText(const char* given)
{
    const Text shown = given != nullptr ? join('"', given, '"') : Text("(none)");
    return join(badSettingsBefore, shown, badSettingsAfter);
}

Text inUseText(const Status& status)
{
    if (status.fact.view().starts_with(unnamedLockFact))
        return join("a lock file that names no running program holds it: ", tail(status.fact, unnamedLockFact.size()),
                    ". Remove it if no program uses the port");
    Text text = status.fact.empty() ? Text("in use by another program") : "in use by " + status.fact;
    if (status.error != 0) text += join(": ", platform::reason(status.error));
    return text;
}

Text conditionText(const PortName& port, const Settings& settings, const Status& status, const LineNotes& notes)
{
    const Text com = join("COM", port.number);
    const Text device = platform::shownName(port.device);
    // "COM1 (/dev/ttyUSB0)", or "COM1" where the device has that name.
    const Text subject = device == com ? com : join(com, " (", device, ")");
    const Text open =
        join(device == com ? com + " is open, " : join(com, " is ", device, ", "), lineSettingsText(settings));
    const Text nameYourPort =
        join("Name your port with PORT_", com, ", e.g. PORT_", com, "=", platform::exampleDevice());
    const char* restart = "Restart the program to use what is there now";

    switch (status.condition) {
    case Condition::NotOpen: return noPortOpen;
    case Condition::BadSettings: return status.fact;
    case Condition::BrokenPortsFile:
        return join(com, ": not opened: ", status.fact, ". Mend the ports file, or name the port with PORT_", com);
    case Condition::Open: return open + (status.fact.empty() ? Text() : "; " + status.fact) + notesText(notes);
    case Condition::NoModemLines:
        return open + ", but it has no modem-control lines" +
               (status.fact.empty() ? Text() : join(" (", status.fact, ")"));
    case Condition::LinesRefused: return open + ", but its lines cannot be read: " + why(status);
    case Condition::NoDevice:
        return subject + ": no such device. " +
               (port.namedBy.empty() ? nameYourPort
                                     : join("It is taken when it appears; ", port.namedBy, " may name another"));
    case Condition::NotTerminal:
        return subject + ": not a terminal" + (status.fact.empty() ? Text() : " but " + status.fact) + ". " +
               nameYourPort;
    case Condition::NotSerialPort: return subject + ": not a serial port but " + status.fact + ". " + nameYourPort;
    case Condition::Denied:
        if (status.fact.empty()) return subject + ": cannot open: " + why(status);
        return subject + ": cannot open: permission denied. Add your user to the " + status.fact +
               " group and log in again.";
    case Condition::InUse: return subject + ": " + inUseText(status);
    case Condition::CannotOpen: return subject + ": cannot open: " + why(status);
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
    case Condition::WaitingForLines: return open + "; the server has not told the lines' state yet";
    case Condition::Lost: return subject + ": connection lost: " + why(status) + "; reconnecting";
    case Condition::TakenOver:
        return subject +
               ": the server closed the connection, as it does when another client takes the port; taking it "
               "back in " +
               status.fact;
    }
    return subject;
}

}  // namespace port
