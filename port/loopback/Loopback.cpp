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
#include "StatusReply.h"

#include <Utf8.h>

#include <array>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string_view>

namespace {

struct Plug {
    bool open = false;
    unsigned number = 0;  // n of COMn
    int16_t dtr = PORT_LINE_OFF;
    int16_t rts = PORT_LINE_OFF;
    int16_t txd = PORT_LINE_OFF;
};

// The settings string of an OPENCOM that they did not open, for STATUS:
// the caller's copy goes when OPENCOM returns. Long ones are cut where a
// character begins.
struct Refused {
    bool any = false;
    bool given = false;
    std::array<char, 128> text{};
};

Refused refused;

Plug plug;

// The call record named by PORT_LOG, opened at the first call. Both statics
// are initialised at compile time, so no guard of a local static is needed:
// the entry points are called from one thread.
std::FILE* callLog()
{
    static bool opened = false;
    static std::FILE* log = nullptr;
    if (!opened) {
        opened = true;
        const char* path = std::getenv("PORT_LOG");
        if (path != nullptr && *path != '\0') log = std::fopen(path, "a");
    }
    return log;
}

// A number as text. to_chars rather than the printf family, whose mingw
// implementation would be most of this library.
class Decimal {
public:
    explicit Decimal(int value)
        : length_(static_cast<std::size_t>(std::to_chars(digits_.data(), digits_.data() + digits_.size(), value).ptr -
                                           digits_.data()))
    {
    }
    std::string_view text() const { return {digits_.data(), length_}; }

private:
    std::array<char, 12> digits_{};
    std::size_t length_;
};

// Appends one line, the parts one after another.
void record(std::initializer_list<std::string_view> parts)
{
    std::FILE* log = callLog();
    if (log == nullptr) return;
    for (const std::string_view part : parts) std::fwrite(part.data(), 1, part.size(), log);
    std::fputc('\n', log);
    std::fflush(log);
}

int16_t input(const char* name, int16_t driver)
{
    const int16_t state = plug.open ? driver : int16_t{PORT_LINE_UNKNOWN};
    record({name, " = ", Decimal(state).text()});
    return state;
}

void output(const char* name, int16_t& line, int16_t on)
{
    record({name, " ", Decimal(on).text()});
    if (plug.open) line = on != 0 ? PORT_LINE_ON : PORT_LINE_OFF;
}

}  // namespace

extern "C" {

PORT_EXPORT int16_t PORT_CALL OPENCOM(const char* settings)
{
    plug = Plug{};
    const auto parsed = port::parseSettings(settings != nullptr ? settings : "", port::platform::baudRates());
    plug.open = bool(parsed);
    plug.number = parsed ? parsed->number : 0;
    refused = Refused{!plug.open, settings != nullptr, {}};
    if (refused.any && settings != nullptr) {
        const std::string_view given(settings);
        std::memcpy(refused.text.data(), given.data(), text::wholeCharacters(given, refused.text.size() - 1));
    }
    record({"OPENCOM ", settings != nullptr ? settings : "(null)", plug.open ? " = 1" : " = 0"});
    return plug.open ? 1 : 0;
}

PORT_EXPORT void PORT_CALL CLOSECOM(void)
{
    record({"CLOSECOM"});
    plug = Plug{};
    refused = Refused{};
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
    if (plug.open)
        return port::writeStatus({"COM", Decimal(static_cast<int>(plug.number)).text(),
                                  " is the simulated loopback plug: RTS to CTS, DTR to DSR and DCD, TXD to RI"},
                                 text, size);
    if (!refused.any) return port::writeStatus({port::noPortOpen}, text, size);
    if (!refused.given)
        return port::writeStatus({port::badSettingsBefore, "(none)", port::badSettingsAfter}, text, size);
    return port::writeStatus({port::badSettingsBefore, "\"", refused.text.data(), "\"", port::badSettingsAfter}, text,
                             size);
}

}  // extern "C"
