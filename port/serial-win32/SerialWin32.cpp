// A Port library for Windows serial ports on the Win32 communications API.
// COMn is the device "\\.\COMn", opened exclusively; the settings string is
// parsed strictly and applied with a DCB, and the DCB found at open is put
// back at close.
//
// Every failure is silent to the caller, who checks no result: an input
// whose state cannot be known reads 2, an output that cannot be driven does
// nothing. With PORT_TRACE=1 each failure is written to stderr as one line.
//
// A device that vanishes while open (a USB adapter unplugged) is let go at
// the first call that finds it gone, and opened again with the same settings
// at most once a second, so that plugging it back in brings the lines back.
#include <Port.h>

#include "Settings.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace {

constexpr ULONGLONG reopenInterval = 1000;  // ms

struct OpenPort {
    HANDLE handle = INVALID_HANDLE_VALUE;
    std::string device;
    DCB saved{};
    // What OPENCOM asked for, until CLOSECOM: a vanished device is opened
    // again with it.
    std::optional<port::Settings> wanted;
    ULONGLONG lastAttempt = 0;
};

OpenPort current;

// Read at each failure, so that a successful call costs nothing.
bool tracing()
{
    const char* value = std::getenv("PORT_TRACE");
    return value != nullptr && std::strcmp(value, "1") == 0;
}

std::string systemMessage(DWORD code)
{
    char* text = nullptr;
    FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                       FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message = text != nullptr ? text : "unknown error";
    LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == '.' || message.back() == ' '))
        message.pop_back();
    return message + " (error " + std::to_string(code) + ")";
}

// "Port: DEVICE: WHAT: the system's reason (error N)", without the device or
// the reason where there is none.
void trace(const std::string& device, const std::string& what, DWORD code = ERROR_SUCCESS)
{
    if (!tracing()) return;
    std::string line = "Port: ";
    if (!device.empty()) line += device + ": ";
    line += what;
    if (code != ERROR_SUCCESS) line += ": " + systemMessage(code);
    line += '\n';
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

// The errors that mean the device is gone rather than that it refused one
// request (a port without modem lines answers ERROR_NOT_SUPPORTED).
bool vanished(DWORD code)
{
    switch (code) {
    case ERROR_ACCESS_DENIED:
    case ERROR_BAD_COMMAND:
    case ERROR_GEN_FAILURE:
    case ERROR_NOT_READY:
    case ERROR_FILE_NOT_FOUND:
    case ERROR_OPERATION_ABORTED:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEVICE_REMOVED: return true;
    default: return false;
    }
}

BYTE parityOf(port::Parity parity)
{
    switch (parity) {
    case port::Parity::None: return NOPARITY;
    case port::Parity::Even: return EVENPARITY;
    case port::Parity::Odd: return ODDPARITY;
    case port::Parity::Mark: return MARKPARITY;
    case port::Parity::Space: return SPACEPARITY;
    }
    return NOPARITY;
}

// Raw lines: no flow control and no character handling, DTR and RTS left to
// their entry points.
DCB lineSettings(DCB dcb, const port::Settings& settings)
{
    dcb.BaudRate = settings.baud;
    dcb.ByteSize = static_cast<BYTE>(settings.dataBits);
    dcb.Parity = parityOf(settings.parity);
    dcb.StopBits = settings.stopBits == 2 ? TWOSTOPBITS : ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fParity = settings.parity != port::Parity::None;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fDtrControl = DTR_CONTROL_DISABLE;
    dcb.fRtsControl = RTS_CONTROL_DISABLE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fAbortOnError = FALSE;
    return dcb;
}

bool open(const port::Settings& settings)
{
    const std::string device = "\\\\.\\COM" + std::to_string(settings.number);
    // No sharing: a second program, or a second open, is refused.
    HANDLE handle = CreateFileA(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        trace(device, "open (CreateFile)", GetLastError());
        return false;
    }
    DCB saved{};
    saved.DCBlength = sizeof saved;
    if (!GetCommState(handle, &saved)) {
        trace(device, "GetCommState", GetLastError());
        CloseHandle(handle);
        return false;
    }
    DCB wanted = lineSettings(saved, settings);
    if (!SetCommState(handle, &wanted)) {
        trace(device, "SetCommState", GetLastError());
        CloseHandle(handle);
        return false;
    }
    current.handle = handle;
    current.device = device;
    current.saved = saved;
    return true;
}

void close()
{
    if (current.handle == INVALID_HANDLE_VALUE) return;
    if (!SetCommState(current.handle, &current.saved))
        trace(current.device, "restoring the line settings (SetCommState)", GetLastError());
    CloseHandle(current.handle);
    current.handle = INVALID_HANDLE_VALUE;
}

// Whether a port is open, opening a vanished one again when a second has
// passed since the last try.
bool ready()
{
    if (current.handle != INVALID_HANDLE_VALUE) return true;
    if (!current.wanted) return false;
    const ULONGLONG now = GetTickCount64();
    if (now - current.lastAttempt < reopenInterval) return false;
    current.lastAttempt = now;
    return open(*current.wanted);
}

void failed(const std::string& what)
{
    const DWORD code = GetLastError();
    trace(current.device, what, code);
    if (!vanished(code)) return;
    CloseHandle(current.handle);
    current.handle = INVALID_HANDLE_VALUE;
    current.lastAttempt = GetTickCount64();
}

int16_t input(DWORD line, const char* name)
{
    if (!ready()) return 2;
    DWORD status = 0;
    if (!GetCommModemStatus(current.handle, &status)) {
        failed(std::string(name) + " (GetCommModemStatus)");
        return 2;
    }
    return (status & line) != 0 ? 1 : 0;
}

void output(DWORD function, const char* name)
{
    if (!ready()) return;
    if (!EscapeCommFunction(current.handle, function)) failed(std::string(name) + " (EscapeCommFunction)");
}

}  // namespace

extern "C" {

PORT_EXPORT int16_t PORT_CALL OPENCOM(const char* settings)
{
    close();
    current = OpenPort{};
    const auto parsed = port::parseSettings(settings != nullptr ? settings : "");
    if (!parsed) {
        trace({}, std::string("OPENCOM: settings not of the form COMn,baud,parity,data,stop: ") +
                      (settings != nullptr ? settings : "(null)"));
        return 0;
    }
    if (!open(*parsed)) return 0;
    current.wanted = parsed;
    return 1;
}

PORT_EXPORT void PORT_CALL CLOSECOM(void)
{
    close();
    current = OpenPort{};
}

PORT_EXPORT void PORT_CALL DTR(int16_t on) { output(on != 0 ? SETDTR : CLRDTR, "DTR"); }
PORT_EXPORT void PORT_CALL RTS(int16_t on) { output(on != 0 ? SETRTS : CLRRTS, "RTS"); }
PORT_EXPORT void PORT_CALL TXD(int16_t on) { output(on != 0 ? SETBREAK : CLRBREAK, "TXD"); }
PORT_EXPORT int16_t PORT_CALL CTS(void) { return input(MS_CTS_ON, "CTS"); }
PORT_EXPORT int16_t PORT_CALL DSR(void) { return input(MS_DSR_ON, "DSR"); }
PORT_EXPORT int16_t PORT_CALL DCD(void) { return input(MS_RLSD_ON, "DCD"); }
PORT_EXPORT int16_t PORT_CALL RI(void) { return input(MS_RING_ON, "RI"); }

}  // extern "C"
