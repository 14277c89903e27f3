// A remote serial port behind an RFC 2217 (Telnet Com Port Control) server,
// reached over plain TCP: the device that PORT_COMn=rfc2217://host:port
// gives. It connects in the background and every call returns at once.
#pragma once

#include "Platform.h"
#include "RemoteUrl.h"
#include "Telnet.h"
#include "Text.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace port::rfc2217 {

inline constexpr std::uint8_t comPortOption = 44;

// Client to server commands; a server answers with the code plus 100.
enum Command : std::uint8_t {
    SetBaudRate = 1,
    SetDataSize = 2,
    SetParity = 3,
    SetStopSize = 4,
    Signature = 0,  // with no text, asks for the server's
    SetControl = 5,
    NotifyModemState = 7,  // asks for the state at once
    SetModemStateMask = 11,
};
inline constexpr std::uint8_t serverOffset = 100;
inline constexpr std::uint8_t notifyModemState = NotifyModemState + serverOffset;  // server to client

// SET-CONTROL values.
enum Control : std::uint8_t {
    BreakOn = 5,
    BreakOff = 6,
    DtrOn = 8,
    DtrOff = 9,
    RtsOn = 11,
    RtsOff = 12,
};

// NOTIFY-MODEMSTATE bits of the four inputs.
enum ModemState : std::uint8_t {
    Cts = 0x10,
    Dsr = 0x20,
    Ri = 0x40,
    Dcd = 0x80,
};

// How long a server may leave the requests for an answer unanswered before
// the connection is taken as lost: it is asked each second.
inline constexpr std::chrono::seconds silenceLimit{4};

// How long a connected server may take to agree to the Com Port option.
inline constexpr std::chrono::seconds negotiationLimit{3};

// The most that may wait to be sent: what this client sends in a session is
// a few hundred bytes, so more means the server does not read.
inline constexpr std::size_t sendLimit = 4096;

// IAC SB COM-PORT-OPTION `code` `value` IAC SE.
telnet::Message command(std::uint8_t code, std::span<const std::uint8_t> value);
telnet::Message command(std::uint8_t code, std::uint8_t value);

// The SET-PARITY value of `parity`.
std::uint8_t parityCode(Parity parity);

// SET-BAUDRATE with `baud`; 0 asks for the rate without setting it.
telnet::Message baudRateCommand(unsigned baud);

// NOTIFY-MODEMSTATE as a request for the inputs' state.
telnet::Message modemStateRequest();

// What a server's answer to a setting says was not applied as asked, in
// words ("the server set 8 data bits, not 7"), or nothing. `payload` is the
// subnegotiation's, the option byte first.
Text refusedSetting(std::span<const std::uint8_t> payload, const Settings& settings);

// Whether `answered`, the value of a SET-CONTROL answer, refuses `asked`:
// it is the other value of the same pair (DTR off for DTR on, ...). Other
// answers tell nothing (sredird answers the flow control setting).
bool refusesControl(std::uint8_t asked, std::uint8_t answered);

// Whether the server whose SIGNATURE is `signature` notifies the inputs
// only on a change from all four off at the start of each session, so that
// its silence at the start means all four are off. sredird does.
bool notifiesChangesFromAllOff(std::string_view signature);

// The remote port at `url` (the text, kept for the trace) with `settings`.
// The connection is started, not made: the device reads unknown inputs
// until the server has told their state. Null when there is no memory for it.
std::unique_ptr<Device> open(const Text& url, const RemoteUrl& where, const Settings& settings,
                             std::chrono::steady_clock::time_point (*now)() = platform::now);

}  // namespace port::rfc2217
