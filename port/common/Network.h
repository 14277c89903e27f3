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
// address) at `port`; null when there is no memory for it.
std::unique_ptr<Lookup> lookUp(const Text& host, unsigned port);

// A TCP socket, non-blocking, closed by its destructor.
class Socket : public CHeap {
public:
    enum class Progress { Connecting, Connected };

    Socket() = default;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    virtual ~Socket() = default;

    // Where a connect stands, or why it failed.
    virtual Result<Progress> progress() = 0;

    // Writes what the system takes now of `bytes` and gives how much.
    virtual Result<std::size_t> send(std::span<const std::uint8_t> bytes) = 0;

    // Reads what has arrived into `buffer` and gives how much, 0 when
    // nothing has. An error when the connection failed, or when the server
    // has closed it (code 0, closedByServer).
    virtual Result<std::size_t> receive(std::span<std::uint8_t> buffer) = 0;
};

// The receive buffer asked of the system for each socket, in bytes; all
// that a client of a serial line's server needs to read is a few bytes.
inline constexpr int receiveBufferSize = 64 * 1024;

// What receive() says of a connection that the server has closed.
inline constexpr const char* closedByServer = "closed by the server";

// Starts connecting a new socket to `address`; the error when the system
// refuses at once.
Result<std::unique_ptr<Socket>> connect(const Address& address);

}  // namespace port::net
