/*
 * Port: a library of plain functions for one serial port: open and close it,
 * drive its output lines (DTR, RTS, TXD as a static level) and read its
 * input lines (CTS, DSR, DCD, RI).
 *
 * The ABI is C with 16-bit integers. On Windows the entry points use
 * __stdcall and are exported under their undecorated names ("OPENCOM", not
 * "OPENCOM@4": link with Port.def or -Wl,--kill-at). Every library that
 * implements Port, and every client, includes this one header.
 *
 * Line states are PORT_LINE_ON (1) and PORT_LINE_OFF (0). An input entry point
 * returns PORT_LINE_UNKNOWN (2) when the state cannot be known (no port open,
 * the device refuses or has vanished).
 *
 * The calls, all from the one thread that draws the client's window, one at
 * a time and none blocking: OPENCOM, DTR(1) and STATUS as the window opens;
 * then each refresh CTS, DSR, DCD, RI, STATUS, TXD, DTR, RTS, the outputs as
 * their boxes show; CLOSECOM as the window closes. A library writes nothing
 * to stdout. The guide for authors is docs/port-libraries.md.
 */
#ifndef PORT_H
#define PORT_H

#include <stdint.h>

#if defined(_WIN32)
#define PORT_CALL __stdcall
#define PORT_EXPORT
#else
#define PORT_CALL
#define PORT_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* A client reads the input lines (and STATUS) once a refresh, every
 * PORT_REFRESH_MS milliseconds while its port is open. A library may pace
 * its own work by it, such as attempts to reopen a device that vanished. */
#define PORT_REFRESH_MS 1000

/* The longest a call may take. A client makes every call from the thread
 * that draws its window, eight of them a refresh: a line call or STATUS
 * that takes longer makes the window stutter. OPENCOM comes before the
 * window shows and CLOSECOM as it closes, where a longer wait is seen as a
 * slow start or a hung close. */
#define PORT_CALL_LIMIT_MS 5
#define PORT_OPEN_LIMIT_MS 250

/* A client that wants a record of every change of the port's lines (the
 * serial libraries of Vorlan keep one, in VCD; any other library may ignore
 * it) sets one of these variables before OPENCOM, after "PORT_COMn" for port
 * n: PORT_COM1_RECORD names a new file, or a folder to make one in;
 * PORT_COM1_RECORD_REPLACE a file that may be replaced. */
#define PORT_RECORD_SUFFIX "_RECORD"
#define PORT_RECORD_REPLACE_SUFFIX "_RECORD_REPLACE"

/* The states of a line, as the entry points give and take them. */
enum PortLineState { PORT_LINE_OFF = 0, PORT_LINE_ON = 1, PORT_LINE_UNKNOWN = 2 };

/* Opens the port that `settings` names, such as "COM1,1200,N,8,1" (name,
 * baud rate, parity, data bits, stop bits). Returns 1 on success, 0 when the
 * string is malformed or the port cannot be opened. The string is in the
 * locale's 8-bit encoding (the ANSI code page on Windows), under 256 bytes.
 * A client goes on either way: a port that did not open shows in the inputs'
 * PORT_LINE_UNKNOWN and in STATUS, so every entry point must still answer. */
PORT_EXPORT int16_t PORT_CALL OPENCOM(const char* settings);

/* Closes the port opened by OPENCOM; harmless when none is open. It may
 * never come: a program killed, or one that met an error, calls nothing
 * more. */
PORT_EXPORT void PORT_CALL CLOSECOM(void);

/* Output lines: PORT_LINE_ON (1) turns the line on, PORT_LINE_OFF (0) off.
 * A client drives each one at every refresh, changed or not. */
PORT_EXPORT void PORT_CALL DTR(int16_t on);
PORT_EXPORT void PORT_CALL RTS(int16_t on);
PORT_EXPORT void PORT_CALL TXD(int16_t on);

/* Input lines: PORT_LINE_ON, PORT_LINE_OFF or PORT_LINE_UNKNOWN. A client
 * shows any other value as unknown. */
PORT_EXPORT int16_t PORT_CALL CTS(void);
PORT_EXPORT int16_t PORT_CALL DSR(void);
PORT_EXPORT int16_t PORT_CALL DCD(void);
PORT_EXPORT int16_t PORT_CALL RI(void);

/* Optional: the condition of the port as the library knows it, in words for
 * the person at the machine, such as "COM1 is /dev/ttyUSB0, 1200 baud, 8N1"
 * or "COM1 (/dev/ttyUSB0): cannot open: permission denied. ...". Writes the
 * text into `text` as NUL-terminated UTF-8, cut at a character boundary when
 * it does not fit in `size` bytes, and returns the number of bytes written
 * before the NUL (0, writing nothing, when `text` is null or `size` < 1).
 * A client binds it only if the library has it: a library without STATUS
 * is a complete Port library that tells no condition. A client asks at the
 * open and at every refresh, and tells each change of the text. */
PORT_EXPORT int16_t PORT_CALL STATUS(char* text, int16_t size);

typedef int16_t(PORT_CALL* PORT_OPENCOM_FN)(const char* settings);
typedef void(PORT_CALL* PORT_CLOSECOM_FN)(void);
typedef void(PORT_CALL* PORT_OUTPUT_FN)(int16_t on);
typedef int16_t(PORT_CALL* PORT_INPUT_FN)(void);
typedef int16_t(PORT_CALL* PORT_STATUS_FN)(char* text, int16_t size);

#ifdef __cplusplus
}
#endif

#endif /* PORT_H */
