// A remote serial port behind an RFC 2217 (Telnet Com Port Control) server,
// reached over plain TCP: the device that PORT_COMn=rfc2217://host:port
// gives. It connects in the background and every call returns at once.
#pragma once

#include "Platform.h"
#include "RemoteUrl.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace port::rfc2217 {

inline constexpr std::uint8_t comPortOption = 44;

// Client to server commands; a server answers with the code plus 100.
enum Command : std::uint8_t {
    SetBaudRate = 1,
    SetDataSize = 2,
    SetParity = 3,
    SetStopSize = 4,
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

// How long a connection may stay silent before it is taken as lost: it is
// asked for an answer each second.
inline constexpr std::chrono::seconds silenceLimit{4};

// The remote port at `url` (the text, kept for the trace) with `settings`.
// The connection is started, not made: the device reads unknown inputs
// until the server has told their state.
std::unique_ptr<Device> open(const std::string& url, const RemoteUrl& where, const Settings& settings,
                             std::chrono::steady_clock::time_point (*now)() = platform::now);

}  // namespace port::rfc2217
