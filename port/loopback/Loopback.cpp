// A Port library that simulates a standard loopback test plug on an open
// port: RTS drives CTS, DTR drives DSR and DCD, TXD drives RI. It touches no
// device. Before a successful OPENCOM and after CLOSECOM every input reads 2
// (unknown).
//
// With PORT_LOG naming a file, every call is appended to it as one line
// ("DTR 1", "CTS = 0", "OPENCOM COM1,1200,N,8,1 = 1"), so that tests and
// demos can see what the program asked of its port.
#include <Port.h>

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct Plug {
    bool open = false;
    int16_t dtr = 0;
    int16_t rts = 0;
    int16_t txd = 0;
};

Plug plug;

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

// Skips one or more decimal digits; false when there are none.
bool skipDigits(const char*& text)
{
    const char* start = text;
    while (std::isdigit(static_cast<unsigned char>(*text))) ++text;
    return text != start;
}

bool skipComma(const char*& text) { return *text++ == ','; }

// "COMn,baud,parity,data,stop" in form only: n, baud, data and stop are
// numbers and parity is one letter.
bool looksLikeSettings(const char* text)
{
    if (text == nullptr || std::strncmp(text, "COM", 3) != 0) return false;
    text += 3;
    if (*text == '0' || !skipDigits(text) || !skipComma(text)) return false;
    if (!skipDigits(text) || !skipComma(text)) return false;
    if (!std::isalpha(static_cast<unsigned char>(*text++)) || !skipComma(text)) return false;
    if (!skipDigits(text) || !skipComma(text)) return false;
    return skipDigits(text) && *text == '\0';
}

int16_t input(const char* name, int16_t driver)
{
    const int16_t state = plug.open ? driver : int16_t{2};
    record("%s = %d", name, state);
    return state;
}

void output(const char* name, int16_t& line, int16_t on)
{
    record("%s %d", name, on);
    if (plug.open) line = on != 0 ? 1 : 0;
}

}  // namespace

extern "C" {

PORT_EXPORT int16_t PORT_CALL OPENCOM(const char* settings)
{
    plug = Plug{};
    plug.open = looksLikeSettings(settings);
    record("OPENCOM %s = %d", settings != nullptr ? settings : "(null)", plug.open ? 1 : 0);
    return plug.open ? 1 : 0;
}

PORT_EXPORT void PORT_CALL CLOSECOM(void)
{
    record("CLOSECOM");
    plug = Plug{};
}

PORT_EXPORT void PORT_CALL DTR(int16_t on) { output("DTR", plug.dtr, on); }
PORT_EXPORT void PORT_CALL RTS(int16_t on) { output("RTS", plug.rts, on); }
PORT_EXPORT void PORT_CALL TXD(int16_t on) { output("TXD", plug.txd, on); }
PORT_EXPORT int16_t PORT_CALL CTS(void) { return input("CTS", plug.rts); }
PORT_EXPORT int16_t PORT_CALL DSR(void) { return input("DSR", plug.dtr); }
PORT_EXPORT int16_t PORT_CALL DCD(void) { return input("DCD", plug.dtr); }
PORT_EXPORT int16_t PORT_CALL RI(void) { return input("RI", plug.txd); }

}  // extern "C"
