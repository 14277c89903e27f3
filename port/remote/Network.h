// What the remote port needs of the system's network API, all of it
// non-blocking: a name lookup that runs on its own, and a TCP socket that is
// connected, written and read without waiting. Each serial library defines
// these once for its system (BSD sockets, Winsock).
#pragma once

#include "CHeap.h"
#include "InplaceVector.h"
#include "Platform.h"
#include "Result.h"
#include "Text.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace port::net {

// A socket address as the system gives it (a sockaddr_storage's bytes).
struct Address {
    std::array<unsigned char, 128> bytes{};
    int length = 0;
};

// The addresses of a host that are tried, in the resolver's order; any
// after them are left out.
inline constexpr std::size_t maxAddresses = 16;
using Addresses = InplaceVector<Address, maxAddresses>;

// A name lookup started by lookUp(), running without the caller. Destroying
// it gives it up without waiting for it: nothing that it still does later
// touches anything of the caller's.
class Lookup : public CHeap {
public:
    Lookup() = default;
    Lookup(const Lookup&) = delete;
    Lookup& operator=(const Lookup&) = delete;
    virtual ~Lookup() = default;

    // Nothing while the lookup runs; then the addresses, at least one, or
    // the resolver's reason.
    virtual std::optional<Result<Addresses>> finished() = 0;
};

// Starts looking up the TCP addresses of `host` (a name or a numeric
// address) at `port`. Fails only when there is no memory for it: a lookup
// that the system cannot start tells so at finished(), as one that fails.
Result<std::unique_ptr<Lookup>> lookUp(const Text& host, unsigned port);

// A TCP socket, non-blocking, closed by its destructor.
class Socket : public CHeap {
public:
    enum class Progress { Connecting, Connected };
    using Clock = std::chrono::steady_clock;

    Socket() = default;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    virtual ~Socket() = default;

    // Where a connect stands, or why it failed: the system's error, and
    // where the system's words for it would mislead (EINVAL for a
    // blackhole route), what it means in `what`.
    virtual Result<Progress> progress() = 0;

    // Writes what the system takes now of `bytes` and gives how much.
    virtual Result<std::size_t> send(std::span<const std::uint8_t> bytes) = 0;

    // Reads what has arrived into `buffer` and gives how much, 0 when
    // nothing has. An error when the connection failed, or when the server
    // has closed it (code 0, closedByServer).
    virtual Result<std::size_t> receive(std::span<std::uint8_t> buffer) = 0;

    // When the bytes of the last receive() reached this machine, where the
    // system tells; nothing where it does not, and they count as come at
    // the read. A server's answer is on time by when it came, not by when
    // the caller's next call read it.
    virtual std::optional<Clock::time_point> arrival() const { return std::nullopt; }

    // Where the system gives the socket a thread of its own: sends `bytes`
    // at `at` without waiting for a call, unless send() or another later()
    // comes first (either takes their place). False where it cannot; the
    // caller then sends them in a call of its own. Given only when all
    // that was sent before has gone out whole.
    virtual bool later(std::span<const std::uint8_t> bytes, Clock::time_point at)
    {
        (void)bytes;
        (void)at;
        return false;
    }

    // When the bytes given to later() went out, told once after they did.
    virtual std::optional<Clock::time_point> sentLater() { return std::nullopt; }
};

// The receive buffer asked of the system for each socket, in bytes; all
// that a client of a serial line's server needs to read is a few bytes.
inline constexpr int receiveBufferSize = 64 * 1024;

// What receive() says of a connection that the server has closed.
inline constexpr const char* closedByServer = "closed by the server";

// Why a connect failed, where the system's own words would not tell a user
// (a blackhole route gives "Invalid argument" on Linux): each system's
// Network.cpp says which of its errors means which.
enum class ConnectFailure { NoRoute, Forbidden, NoAnswer, NothingListens, NoLocalAddress };

constexpr const char* words(ConnectFailure failure)
{
    switch (failure) {
    case ConnectFailure::NoRoute: return "no route to the server";
    case ConnectFailure::Forbidden: return "this machine's firewall or routes forbid reaching the server";
    case ConnectFailure::NoAnswer: return "the server's machine does not answer";
    case ConnectFailure::NothingListens: return "nothing listens at that port on the server";
    case ConnectFailure::NoLocalAddress: return "this machine has no address to reach the server from";
    }
    return "";
}

// A connect's failure with the system's `code`, and its meaning in `what`
// when `failure` gives one.
inline Error connectError(ErrorCode code, std::optional<ConnectFailure> failure)
{
    return failure ? Error{code, words(*failure)} : Error{code};
}

// Starts connecting a new socket to `address`; the error when the system
// refuses at once, with its meaning in `what` as progress() gives it.
Result<std::unique_ptr<Socket>> connect(const Address& address);

}  // namespace port::net
