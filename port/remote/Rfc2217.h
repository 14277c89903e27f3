// A remote serial port behind an RFC 2217 (Telnet Com Port Control) server,
// reached over plain TCP: the device that PORT_COMn=rfc2217://host:port
// gives. It connects in the background and every call returns at once.
#pragma once

#include <Port.h>

#include "Platform.h"
#include "RemoteUrl.h"
#include "Telnet.h"
#include "Text.h"

#include <array>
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

// The deadlines and pace of a remote port, all of them: the serial
// library's README cites them by these names.

// How long a connect may take before the next address, or attempt, is tried.
inline constexpr std::chrono::seconds connectLimit{3};

// How long a connected server may take to agree to the Com Port option.
inline constexpr std::chrono::seconds negotiationLimit{3};

// How long a server may leave a request unanswered before the connection is
// taken as lost: the keep-alive (counted from its last answer's arrival) and
// each SET-CONTROL (from when the output was set).
inline constexpr std::chrono::seconds silenceLimit{4};

// The keep-alive, which also asks for the inputs, goes this long before the
// caller's next refresh (a refresh's period is the time between its first
// reads), so that a change the server knows of by then shows at that
// refresh; never more often than minProbeGap, nor less than once between two
// refreshes.
inline constexpr std::chrono::milliseconds probeLead{300};
inline constexpr std::chrono::milliseconds minProbeGap{250};

// The least time between two connection attempts, however often the caller
// calls: a little under its refresh, so that a refresh that comes a little
// early still gets its attempt.
inline constexpr std::chrono::milliseconds attemptInterval{PORT_REFRESH_MS * 9 / 10};

// When the server has closed two sessions in a row just after they worked,
// as ser2net does when another client takes the port (kickolduser): the
// wait before taking it back, longer each time it happens again; the count
// starts again once a session has lasted takenOverForgotten.
inline constexpr std::array<std::chrono::seconds, 3> takenOverWaits{std::chrono::seconds{10}, std::chrono::seconds{20},
                                                                    std::chrono::seconds{30}};
inline constexpr std::chrono::seconds takenOverForgotten{60};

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

// Whether the server whose SIGNATURE is `signature` answers a break-off
// SET-CONTROL as break on, though it applies it: ser2net 4.3 does.
bool answersBreakOffAsOn(std::string_view signature);

// The remote port at `url` (the text, kept for the trace) with `settings`.
// The connection is started, not made: the device reads unknown inputs
// until the server has told their state. Fails only when there is no memory
// for it.
Result<std::unique_ptr<Device>> open(const Text& url, const RemoteUrl& where, const Settings& settings,
                                     std::chrono::steady_clock::time_point (*now)() = platform::now);

}  // namespace port::rfc2217
