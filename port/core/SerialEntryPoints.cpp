// The Port entry points of the serial libraries, over the COM port and the
// platform's device. No call blocks: each is one request that returns at once.
#include <Port.h>

#include "ComPort.h"
#include "PortDevice.h"
#include "Record.h"
#include "Settings.h"
#include "StatusReply.h"
#include "Trace.h"

namespace {

// Its destructor restores the device when the program ends without
// CLOSECOM, as the tool does when it stops on an error.
port::ComPort comPort;
port::Record record;

// The line's state as driven: unknown when no device took the request.
int16_t driven(port::Output line, int16_t on)
{
    port::Device* device = comPort.device();
    if (device == nullptr) return PORT_LINE_UNKNOWN;
    const bool level = on != 0;
    if (const auto done = device->drive(line, level); !done) {
        comPort.failed(line, level, done.error());
        return PORT_LINE_UNKNOWN;
    }
    return level ? PORT_LINE_ON : PORT_LINE_OFF;
}

void drive(port::Output line, int16_t on) { record.output(line, driven(line, on)); }

int16_t read(port::Device& device, port::Input line)
{
    const auto on = device.read(line);
    if (!on) {
        comPort.failed(line, on.error());
        return PORT_LINE_UNKNOWN;
    }
    if (!comPort.succeeded(line, *on)) return PORT_LINE_UNKNOWN;
    return *on ? PORT_LINE_ON : PORT_LINE_OFF;
}

// What the device timed goes into the record before what is read now. The
// device is asked only while a record is made: only then does it time.
int16_t input(port::Input line)
{
    port::Device* device = comPort.device();
    if (device != nullptr && record.active()) {
        port::TimedChanges changes;
        if (device->timedChanges(changes)) record.timed(changes);
    }
    const int16_t state = device != nullptr ? read(*device, line) : int16_t{PORT_LINE_UNKNOWN};
    if (state != PORT_LINE_UNKNOWN) record.missed(line, comPort.missedAtLastRead(line));
    record.input(line, state);
    return state;
}

}  // namespace

extern "C" {

// A port whose open fails is still wanted: the COM port tries again at
// the ticks that follow (the adapter plugged in late, the other program
// done with it). Malformed settings name no port, so nothing is tried.
PORT_EXPORT int16_t PORT_CALL OPENCOM(const char* text)
{
    const auto settings = port::parseSettings(text != nullptr ? text : "", port::platform::baudRates());
    if (!settings) {
        comPort.refuse(text);
        const port::Text given = text != nullptr ? port::join('"', text, '"') : port::Text("(null)");
        port::traceFailure({}, port::join("OPENCOM: settings ", settings.error().what, ": ", given));
        return 0;
    }
    const port::PortDevice device = port::portDevice(settings->number);
    if (device.broken) {
        comPort.refuse(*settings, device.namedBy, *device.broken);
        record.start(settings->number, comPort.statusText());
        return 0;
    }
    const bool opened = comPort.open(device.path, *settings, device.namedBy);
    record.start(settings->number, comPort.statusText());
    return opened ? 1 : 0;
}

PORT_EXPORT void PORT_CALL CLOSECOM(void)
{
    comPort.close();
    record.stop();
}

PORT_EXPORT void PORT_CALL DTR(int16_t on) { drive(port::Output::DTR, on); }
PORT_EXPORT void PORT_CALL RTS(int16_t on) { drive(port::Output::RTS, on); }
PORT_EXPORT void PORT_CALL TXD(int16_t on) { drive(port::Output::TXD, on); }
PORT_EXPORT int16_t PORT_CALL CTS(void) { return input(port::Input::CTS); }
PORT_EXPORT int16_t PORT_CALL DSR(void) { return input(port::Input::DSR); }
PORT_EXPORT int16_t PORT_CALL DCD(void) { return input(port::Input::DCD); }
PORT_EXPORT int16_t PORT_CALL RI(void) { return input(port::Input::RI); }

PORT_EXPORT int16_t PORT_CALL STATUS(char* text, int16_t size)
{
    const port::Text& condition = comPort.statusText();
    record.condition(condition);
    const std::string_view note = record.note();
    return port::writeStatus({condition, note.empty() ? "" : ". ", note}, text, size);
}

}  // extern "C"
