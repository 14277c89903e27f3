// What the remote port needs of the system's network API, all of it
// non-blocking: a name lookup that runs on its own, and a TCP socket that is
// connected, written and read without waiting. Each serial library defines
// these once for its system (BSD sockets, Winsock).
#pragma once

#include "Platform.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace port::net {

// A socket address as the system gives it (a sockaddr_storage's bytes).
struct Address {
    std::array<unsigned char, 128> bytes{};
    int length = 0;
};

// A name lookup started by lookUp(), running without the caller. Destroying
// it gives it up without waiting for it: nothing that it still does later
// touches anything of the caller's.
class Lookup {
public:
    Lookup() = default;
    Lookup(const Lookup&) = delete;
    Lookup& operator=(const Lookup&) = delete;
    virtual ~Lookup() = default;

    // False while the lookup runs. Then true, with the addresses, or none
    // and the resolver's reason in `problem`.
    virtual bool finished(std::vector<Address>& addresses, std::string& problem) = 0;
};

// Starts looking up the TCP addresses of `host` (a name or a numeric
// address) at `port`.
std::unique_ptr<Lookup> lookUp(const std::string& host, unsigned port);

// A TCP socket, non-blocking, closed by its destructor.
class Socket {
public:
    enum class Progress { Connecting, Connected, Failed };

    Socket() = default;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    virtual ~Socket() = default;

    // Where a connect stands; `error` is why it failed.
    virtual Progress progress(ErrorCode& error) = 0;

    // Writes what the system takes now of `bytes` and gives how much, or
    // -1 with `error`.
    virtual long send(std::span<const std::uint8_t> bytes, ErrorCode& error) = 0;

    // Reads what has arrived into `buffer` and gives how much: 0 when
    // nothing has, -1 when the server has closed the connection (`error`
    // 0) or the connection failed (`error` set).
    virtual long receive(std::span<std::uint8_t> buffer, ErrorCode& error) = 0;
};

// The receive buffer asked of the system for each socket, in bytes; all
// that a client of a serial line's server needs to read is a few bytes.
inline constexpr int receiveBufferSize = 64 * 1024;

// Starts connecting a new socket to `address`; nothing, with `error`, when
// the system refuses at once.
std::unique_ptr<Socket> connect(const Address& address, ErrorCode& error);

}  // namespace port::net
