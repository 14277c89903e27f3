/*
 * Turns a port's status into the English text shown to the user. describe() builds the common
 * pieces first (the port's name, its settings, the advice), then picks one sentence by the
 * status's condition; the helpers supply the reason for a failure, the settings and the notes on
 * the input lines. Nothing is kept between calls: each text is built anew from the arguments.
 */
#include "Status.h"

#include "StatusText.h"

namespace port {
namespace {

// The letters are those that the settings string of OPENCOM takes for parity, so the text shows
// what the user wrote there, in upper case.
char parityLetter(Parity parity)
{
    switch (parity) {
    case Parity::None: return 'N';
    case Parity::Even: return 'E';
    case Parity::Odd: return 'O';
    case Parity::Mark: return 'M';
    case Parity::Space: return 'S';
    }
    // Reached only by a value outside the enumeration; each named parity returns above.
    return '?';
}

// The system's error, else the fact that stands for it.
std::string why(const Status& status) { return status.error != 0 ? platform::reason(status.error) : status.fact; }

// "; CTS cannot be read through this USB CDC device" for each line that the
// device cannot read, then "; DCD dropped and came back 2 times since the
// last refresh, last at 12:01:03.412" for each that changed and came back.
// A line that is off at the read rose and fell.
std::string notesText(const LineNotes& notes)
{
    std::string text;
    // The index doubles as the Input value, so both arrays of the notes must follow that
    // enumeration's order. A null entry means there is nothing to say of the line.
    for (std::size_t i = 0; i < inputCount; ++i)
        if (notes.unreadable[i] != nullptr)
            text += std::string("; ") + name(static_cast<Input>(i)) + " cannot be read through " + notes.unreadable[i];
    // A second pass, so that the unreadable lines are all told before the first missed change.
    for (std::size_t i = 0; i < inputCount; ++i) {
        const LineNotes::Missed& missed = notes.missed[i];
        if (missed.times == 0) continue;
        text += std::string("; ") + name(static_cast<Input>(i)) +
                (missed.on ? " dropped and came back " : " rose and fell ") +
                (missed.times == 1 ? std::string("once") : std::to_string(missed.times) + " times") +
                " since the last refresh, last at " + missed.at;
    }
    return text;
}

}  // namespace

std::string clockText(const TimeOfDay& time)
{
    // Pads with zeros on the left: 7 at width 3 gives "007". A longer number stays whole, and the
    // size is compared first because the unsigned subtraction would otherwise wrap round.
    const auto digits = [](unsigned value, std::size_t width) {
        std::string text = std::to_string(value);
        return std::string(text.size() < width ? width - text.size() : 0, '0') + text;
    };
    return digits(time.hour, 2) + ':' + digits(time.minute, 2) + ':' + digits(time.second, 2) + '.' +
           digits(time.millisecond, 3);
}

// For 9600 baud, 8 data bits, no parity and 1 stop bit: "9600 baud, 8N1".
std::string lineSettingsText(const Settings& settings)
{
    return std::to_string(settings.baud) + " baud, " + std::to_string(settings.dataBits) +
           parityLetter(settings.parity) + std::to_string(settings.stopBits);
}

// The one place that will name the holder: the lock file's process, when
// the system tells it.
std::string badSettingsText(const char* given)
{
    // Null must be tested before the string is made from it. It shows as (none), while an empty
    // text shows as a pair of quotes, so the two can be told apart.
    const std::string shown = given != nullptr ? '"' + std::string(given) + '"' : "(none)";
    return std::string(badSettingsBefore) + shown + std::string(badSettingsAfter);
}

// The holder and the system's error are independent: either, both or neither may be there.
std::string inUseText(const Status& status)
{
    std::string text = status.fact.empty() ? "in use by another program" : "in use by " + status.fact;
    if (status.error != 0) text += ": " + platform::reason(status.error);
    return text;
}

// What status.fact holds depends on the condition: the whole message for BadSettings, a group's
// name for Denied, the host for LookingUp. Code that sets a condition must fill it to suit the
// sentence here.
std::string describe(const PortName& port, const Settings& settings, const Status& status, const LineNotes& notes)
{
    const std::string com = "COM" + std::to_string(port.number);
    const std::string device = platform::shownName(port.device);
    // "COM1 (/dev/ttyUSB0)", or "COM1" where the device has that name.
    std::string subject = device == com ? com : com + " (" + device + ")";
    std::string open = (device == com ? com + " is open, " : com + " is " + device + ", ") + lineSettingsText(settings);
    const std::string nameYourPort =
        "Name your port with PORT_" + com + ", e.g. PORT_" + com + "=" + platform::exampleDevice();
    const std::string restart = "Restart the program to use what is there now";

    switch (status.condition) {
    case Condition::NotOpen: return std::string(noPortOpen);
    case Condition::BadSettings: return status.fact;
    // Only this condition tells the line notes; the others drop them.
    case Condition::Open: return open + notesText(notes);
    case Condition::NoModemLines:
        return open + ", but it has no modem-control lines" + (status.fact.empty() ? "" : " (" + status.fact + ")");
    case Condition::LinesRefused: return open + ", but its lines cannot be read: " + why(status);
    case Condition::NoDevice:
        // With no name configured the user is told how to give one; otherwise the source of the
        // present name is told, as that is what to change.
        return subject + ": no such device. " +
               (port.namedBy.empty() ? nameYourPort
                                     : "It is taken when it appears; " + port.namedBy + " may name another");
    case Condition::NotTerminal:
        return subject + ": not a terminal" + (status.fact.empty() ? "" : " but " + status.fact) + ". " + nameYourPort;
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
    // A refused connect carries an error, which why() prefers; a connect that timed out has error
    // 0, so its fact is shown, such as "no answer within 3 s".
    case Condition::CannotConnect: return subject + ": cannot connect: " + why(status) + "; trying again";
    case Condition::NotRfc2217:
        return subject +
               ": the server does not speak RFC 2217 (it refuses the Com Port option), so the lines "
               "cannot be reached";
    case Condition::Negotiating: return subject + ": connected, agreeing on the Com Port option (RFC 2217)";
    case Condition::WaitingForLines: return open + "; the server has not told the lines' state yet";
    case Condition::Lost: return subject + ": connection lost: " + why(status) + "; reconnecting";
    }
    return subject;
}

}  // namespace port
