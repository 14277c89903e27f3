// RFC 2217's messages, as this client sends and reads them. The device that
// speaks them over the network is RemoteDevice.
#include "Rfc2217.h"

#include "RemoteDevice.h"
#include "Telnet.h"

#include <array>
#include <utility>

namespace port::rfc2217 {
namespace {

const char* parityName(std::uint8_t code)
{
    switch (code) {
    case 1: return "no parity";
    case 2: return "odd parity";
    case 3: return "even parity";
    case 4: return "mark parity";
    case 5: return "space parity";
    }
    return "an unknown parity";
}

}  // namespace

std::uint8_t parityCode(Parity parity)
{
    switch (parity) {
    case Parity::None: return 1;
    case Parity::Odd: return 2;
    case Parity::Even: return 3;
    case Parity::Mark: return 4;
    case Parity::Space: return 5;
    }
    return 1;
}

telnet::Message baudRateCommand(unsigned baud)
{
    const std::array<std::uint8_t, 4> value{static_cast<std::uint8_t>(baud >> 24),
                                            static_cast<std::uint8_t>(baud >> 16), static_cast<std::uint8_t>(baud >> 8),
                                            static_cast<std::uint8_t>(baud)};
    return command(SetBaudRate, value);
}

// The value byte means nothing to the servers, but a command without one
// is malformed: sredird then stops answering.
telnet::Message modemStateRequest() { return command(NotifyModemState, std::uint8_t{0}); }

telnet::Message command(std::uint8_t code, std::span<const std::uint8_t> value)
{
    telnet::Payload payload{code};
    for (const std::uint8_t byte : value) (void)payload.try_push_back(byte);
    return telnet::subnegotiation(comPortOption, payload);
}

telnet::Message command(std::uint8_t code, std::uint8_t value)
{
    return command(code, std::span<const std::uint8_t>(&value, 1));
}

// A server answers each setting with the value it has applied. A baud rate
// of 0 asks without setting (the keep-alive), and some servers send more
// value bytes than asked (sredird sends eight for the baud rate).
Text refusedSetting(std::span<const std::uint8_t> payload, const Settings& settings)
{
    if (payload.size() < 3) return {};
    const std::uint8_t code = payload[1];
    const std::uint8_t value = payload[2];
    switch (code) {
    case SetBaudRate + serverOffset: {
        if (payload.size() < 6) return {};
        const unsigned baud = (unsigned{payload[2]} << 24) | (unsigned{payload[3]} << 16) |
                              (unsigned{payload[4]} << 8) | unsigned{payload[5]};
        if (baud == settings.baud || baud == 0) return {};
        return join("the server set ", baud, " baud, not ", settings.baud);
    }
    case SetDataSize + serverOffset:
        if (value == settings.dataBits) return {};
        return join("the server set ", value, " data bits, not ", settings.dataBits);
    case SetParity + serverOffset:
        if (value == parityCode(settings.parity)) return {};
        return join("the server set ", parityName(value), ", not ", parityName(parityCode(settings.parity)));
    case SetStopSize + serverOffset:
        if (value == settings.stopBits) return {};
        return join("the server set ", value, " stop bits, not ", settings.stopBits);
    }
    return {};
}

bool refusesControl(std::uint8_t asked, std::uint8_t answered)
{
    for (const auto& [on, off] : {std::pair{BreakOn, BreakOff}, std::pair{DtrOn, DtrOff}, std::pair{RtsOn, RtsOff}})
        if ((asked == on && answered == off) || (asked == off && answered == on)) return true;
    return false;
}

bool notifiesChangesFromAllOff(std::string_view signature) { return signature.starts_with("SRedird "); }

bool answersBreakOffAsOn(std::string_view signature) { return signature.starts_with("ser2net"); }

Result<std::unique_ptr<Device>> open(const Text& url, const RemoteUrl& where, const Settings& settings,
                                     std::chrono::steady_clock::time_point (*now)())
{
    if (auto device = std::make_unique<RemoteDevice>(url, where, settings, now)) return device;
    return Error{0, outOfMemory};
}

}  // namespace port::rfc2217
