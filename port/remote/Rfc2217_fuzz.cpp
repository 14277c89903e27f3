// libFuzzer target for the remote port's client against a server that says
// anything: the input is a script of what the server sends, when it closes
// or stops reading, how the clock moves and when the program ticks.
// Besides running clean under the sanitizers and never hanging, the client
// must only ever send well-formed Telnet commands, never data bytes (the
// tool sends no serial data), and subnegotiate nothing but the Com Port
// option; and what waits to be sent stays within its limit.
#include "Network.h"
#include "Platform.h"
#include "Rfc2217.h"
#include "Telnet.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

void check(bool holds)
{
    if (!holds) std::abort();
}

// The script, read a byte at a time; 0 once it has run out.
struct Script {
    const std::uint8_t* next;
    const std::uint8_t* end;

    bool done() const { return next == end; }
    std::uint8_t byte() { return done() ? 0 : *next++; }
    std::span<const std::uint8_t> bytes(std::size_t count)
    {
        count = std::min(count, static_cast<std::size_t>(end - next));
        const std::span<const std::uint8_t> taken(next, count);
        next += count;
        return taken;
    }
};

// The far side of the connection, as the script drives it.
struct Server {
    Clock::time_point now{};
    std::vector<std::uint8_t> toSend;  // what the client's next receive gets
    std::vector<std::uint8_t> received;
    bool reads = true;
    bool closed = false;
    bool connecting = false;    // a connect is pending while this holds
    bool connectFails = false;  // the pending connect fails
    int refusals = 0;           // the next connects refused at once
    bool unknown = false;       // the next lookup finds no address
};

Server server;

class ScriptedLookup final : public port::net::Lookup {
public:
    std::optional<port::Result<port::net::Addresses>> finished() override
    {
        if (std::exchange(server.unknown, false))
            return port::Result<port::net::Addresses>(port::Error{0, "no such host"});
        return port::net::Addresses{port::net::Address{}, port::net::Address{}};
    }
};

class ScriptedSocket final : public port::net::Socket {
public:
    port::Result<Progress> progress() override
    {
        if (std::exchange(server.connectFails, false)) return port::Error{113, {}};
        return server.connecting ? Progress::Connecting : Progress::Connected;
    }

    port::Result<std::size_t> send(std::span<const std::uint8_t> bytes) override
    {
        check(!bytes.empty() && bytes.size() <= port::rfc2217::sendLimit);
        if (!server.reads) return std::size_t{0};
        server.received.insert(server.received.end(), bytes.begin(), bytes.end());
        return bytes.size();
    }

    port::Result<std::size_t> receive(std::span<std::uint8_t> buffer) override
    {
        if (server.toSend.empty()) {
            if (server.closed) return port::Error{0, port::net::closedByServer};
            return std::size_t{0};
        }
        const std::size_t count = std::min(buffer.size(), server.toSend.size());
        std::copy_n(server.toSend.begin(), count, buffer.begin());
        server.toSend.erase(server.toSend.begin(), server.toSend.begin() + static_cast<std::ptrdiff_t>(count));
        return count;
    }
};

// Checks each event of what the client sent, and encodes it again: what
// the client sent must be exactly its commands, with no data byte among
// them nor anything else that the parser drops.
class ClientRules final : public port::telnet::Parser::Handler {
public:
    void handle(const port::telnet::Event& event) override
    {
        using Kind = port::telnet::Event::Kind;
        using namespace port::telnet;
        check(event.kind != Kind::BadSubnegotiation && event.kind != Kind::TooLong);
        Message message;
        switch (event.kind) {
        case Kind::Will: message = negotiation(WILL, event.option); break;
        case Kind::Wont: message = negotiation(WONT, event.option); break;
        case Kind::Do: message = negotiation(DO, event.option); break;
        case Kind::Dont: message = negotiation(DONT, event.option); break;
        case Kind::Subnegotiation:
            check(!event.payload.empty() && event.payload[0] == port::rfc2217::comPortOption);
            message = subnegotiation(event.option, std::span<const std::uint8_t>(event.payload).subspan(1));
            break;
        case Kind::BadSubnegotiation:
        case Kind::TooLong: break;
        }
        encoded.insert(encoded.end(), message.begin(), message.end());
    }

    std::vector<std::uint8_t> encoded;
};

Clock::time_point scriptedNow() { return server.now; }

void tick(port::Device& device, std::uint8_t outputs)
{
    using port::Input;
    using port::Output;
    for (const Input line : port::inputs)
        if (const auto on = device.read(line)) (void)device.missedChanges(line, *on);
    for (const Output line : {Output::TXD, Output::DTR, Output::RTS})
        (void)device.drive(line, (outputs >> static_cast<unsigned>(line) & 1) != 0);
    check(device.status() != nullptr);
}

}  // namespace

namespace port::net {

Result<std::unique_ptr<Lookup>> lookUp(const Text&, unsigned) { return std::make_unique<ScriptedLookup>(); }

Result<std::unique_ptr<Socket>> connect(const Address&)
{
    if (server.refusals > 0) {
        --server.refusals;
        return Error{111, {}};
    }
    server.closed = false;
    server.toSend.clear();
    return std::make_unique<ScriptedSocket>();
}

}  // namespace port::net

namespace port::platform {
Text reason(ErrorCode error) { return join("error ", error); }
Clock::time_point now() { return scriptedNow(); }
}  // namespace port::platform

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    server = Server{};
    Script script{data, data + size};
    const port::Settings settings{1, 2400, port::Parity::Even, 7, 2};
    auto opened = port::rfc2217::open("rfc2217://h:1", {"h", 1}, settings, scriptedNow);
    check(bool(opened));
    auto device = std::move(*opened);
    while (!script.done()) {
        switch (script.byte() % 9) {
        case 0: {  // the server sends a piece
            const auto piece = script.bytes(script.byte() + 1u);
            server.toSend.insert(server.toSend.end(), piece.begin(), piece.end());
            break;
        }
        case 1:  // time passes: up to 5 s
            server.now += std::chrono::milliseconds(20 * script.byte());
            break;
        case 2: tick(*device, script.byte()); break;
        case 3: server.closed = true; break;
        case 4: server.reads = !server.reads; break;
        case 5: server.connecting = !server.connecting; break;
        case 6: server.connectFails = true; break;
        case 7: server.refusals = script.byte() % 3; break;
        case 8: server.unknown = true; break;
        }
    }
    tick(*device, 0);
    device.reset();

    port::telnet::Parser parser;
    ClientRules rules;
    parser.feed(server.received, rules);
    check(rules.encoded == server.received);
    return 0;
}
