// The Port entry points over a Linux serial device. COMn is /dev/ttyS(n-1)
// unless the environment names another device in PORT_COMn. No call blocks:
// the device is opened non-blocking and only ioctls that return at once are
// made on it.
#include <Port.h>

#include "Connection.h"
#include "ModemLines.h"
#include "Settings.h"
#include "Trace.h"

#include <sys/ioctl.h>

#include <string>

namespace {

// Its destructor restores the device when the program ends without
// CLOSECOM, as the tool does when it stops on an error.
serial::Connection connection;

// The texts name the request for the trace, without building one per call.
void drive(const char* onText, const char* offText, int line, int16_t on)
{
    const int fd = connection.fd();
    if (fd < 0) return;
    if (const int error = serial::driveLine(fd, line, on != 0))
        connection.failed(on != 0 ? onText : offText, error);
}

int16_t input(const char* what, int line)
{
    const int fd = connection.fd();
    if (fd < 0) return 2;
    bool on = false;
    if (const int error = serial::readLine(fd, line, on)) {
        connection.failed(what, error);
        return 2;
    }
    return on ? 1 : 0;
}

}  // namespace

extern "C" {

PORT_EXPORT int16_t PORT_CALL OPENCOM(const char* text)
{
    connection.close();
    const auto settings = text != nullptr ? port::parseSettings(text) : std::nullopt;
    if (!settings) {
        const std::string given = text != nullptr ? '"' + std::string(text) + '"' : "(null)";
        serial::traceFailure({}, "OPENCOM: settings not of the form COMn,baud,parity,data,stop: " + given);
        return 0;
    }
    return connection.open(serial::devicePath(settings->number), *settings) ? 1 : 0;
}

PORT_EXPORT void PORT_CALL CLOSECOM(void) { connection.close(); }

PORT_EXPORT void PORT_CALL DTR(int16_t on)
{
    drive("DTR on (TIOCMBIS)", "DTR off (TIOCMBIC)", TIOCM_DTR, on);
}

PORT_EXPORT void PORT_CALL RTS(int16_t on)
{
    drive("RTS on (TIOCMBIS)", "RTS off (TIOCMBIC)", TIOCM_RTS, on);
}

PORT_EXPORT void PORT_CALL TXD(int16_t on)
{
    const int fd = connection.fd();
    if (fd < 0) return;
    if (const int error = serial::driveBreak(fd, on != 0))
        connection.failed(on != 0 ? "TXD on (TIOCSBRK)" : "TXD off (TIOCCBRK)", error);
}

PORT_EXPORT int16_t PORT_CALL CTS(void) { return input("CTS (TIOCMGET)", TIOCM_CTS); }
PORT_EXPORT int16_t PORT_CALL DSR(void) { return input("DSR (TIOCMGET)", TIOCM_DSR); }
PORT_EXPORT int16_t PORT_CALL DCD(void) { return input("DCD (TIOCMGET)", TIOCM_CAR); }
PORT_EXPORT int16_t PORT_CALL RI(void) { return input("RI (TIOCMGET)", TIOCM_RNG); }

}  // extern "C"
