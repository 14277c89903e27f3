// A Port library that simulates a standard loopback test plug on an open
// port: RTS drives CTS, DTR drives DSR and DCD, TXD drives RI. It touches no
// device, and opens for exactly the settings strings that a serial library
// opens. Before a successful OPENCOM and after CLOSECOM every input reads
// unknown (2).
//
// With PORT_LOG naming a file, every call is appended to it as one line
// ("DTR 1", "CTS = 0", "OPENCOM COM1,1200,N,8,1 = 1"), so that tests and
// demos can see what the program asked of its port. STATUS, which asks
// nothing of the port, is not recorded.
#include <Port.h>

#include "Settings.h"
#include "StatusText.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

struct Plug {
    bool open = false;
    unsigned number = 0;  // n of COMn
    int16_t dtr = PORT_LINE_OFF;
    int16_t rts = PORT_LINE_OFF;
    int16_t txd = PORT_LINE_OFF;
};

Plug plug;

// What STATUS says after a malformed OPENCOM; empty otherwise.
std::string refused;

void record(const char* format, ...)
{
    static std::FILE* log = [] {
        const char* path = std::getenv("PORT_LOG");
        return path != nullptr && *path != '\0' ? std::fopen(path, "a") : nullptr;
    }();
    if (log == nullptr) return;
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(log, format, arguments);
    va_end(arguments);
    std::fputc('\n', log);
    std::fflush(log);
}

int16_t input(const char* name, int16_t driver)
{
    const int16_t state = plug.open ? driver : int16_t{PORT_LINE_UNKNOWN};
    record("%s = %d", name, state);
    return state;
}

void output(const char* name, int16_t& line, int16_t on)
{
    record("%s %d", name, on);
    if (plug.open) line = on != 0 ? PORT_LINE_ON : PORT_LINE_OFF;
}

}  // namespace

extern "C" {

PORT_EXPORT int16_t PORT_CALL OPENCOM(const char* settings)
{
    plug = Plug{};
    const auto parsed = settings != nullptr ? port::parseSettings(settings) : std::nullopt;
    plug.open = parsed.has_value();
    plug.number = parsed ? parsed->number : 0;
    refused = plug.open ? "" : port::badSettingsText(settings);
    record("OPENCOM %s = %d", settings != nullptr ? settings : "(null)", plug.open ? 1 : 0);
    return plug.open ? 1 : 0;
}

PORT_EXPORT void PORT_CALL CLOSECOM(void)
{
    record("CLOSECOM");
    plug = Plug{};
    refused.clear();
}

PORT_EXPORT void PORT_CALL DTR(int16_t on) { output("DTR", plug.dtr, on); }
PORT_EXPORT void PORT_CALL RTS(int16_t on) { output("RTS", plug.rts, on); }
PORT_EXPORT void PORT_CALL TXD(int16_t on) { output("TXD", plug.txd, on); }
PORT_EXPORT int16_t PORT_CALL CTS(void) { return input("CTS", plug.rts); }
PORT_EXPORT int16_t PORT_CALL DSR(void) { return input("DSR", plug.dtr); }
PORT_EXPORT int16_t PORT_CALL DCD(void) { return input("DCD", plug.dtr); }
PORT_EXPORT int16_t PORT_CALL RI(void) { return input("RI", plug.txd); }

PORT_EXPORT int16_t PORT_CALL STATUS(char* text, int16_t size)
{
    if (!plug.open) return port::writeStatus(refused.empty() ? port::noPortOpen : refused, text, size);
    char wiring[128];
    std::snprintf(wiring, sizeof wiring,
                  "COM%u is the simulated loopback plug: RTS to CTS, DTR to DSR and DCD, TXD to RI", plug.number);
    return port::writeStatus(wiring, text, size);
}

}  // extern "C"
