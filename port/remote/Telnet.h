// Telnet (RFC 854, 855) as an RFC 2217 client needs it: a strict parser of
// what a server sends and the encoder of what the client sends. Pure, so
// that it can be tested and fuzzed on its own.
#pragma once

#include "InplaceVector.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace port::telnet {

inline constexpr std::uint8_t IAC = 255;
inline constexpr std::uint8_t DONT = 254;
inline constexpr std::uint8_t DO = 253;
inline constexpr std::uint8_t WONT = 252;
inline constexpr std::uint8_t WILL = 251;
inline constexpr std::uint8_t SB = 250;
inline constexpr std::uint8_t SE = 240;
inline constexpr std::uint8_t NOP = 241;

// The longest subnegotiation kept, option byte included; RFC 2217's longest
// message worth reading is a few bytes, a SIGNATURE text can be longer.
inline constexpr std::size_t maxSubnegotiation = 256;

using Payload = InplaceVector<std::uint8_t, maxSubnegotiation>;

// The longest run of data kept as what the server said before it closed
// ("Port already in use" from ser2net): a short line, not a line's data.
inline constexpr std::size_t maxLastWords = 80;

// What the client sends in one go: a negotiation, or a subnegotiation of a
// payload of at most maxSubnegotiation bytes, each IAC doubled.
using Message = InplaceVector<std::uint8_t, 2 * maxSubnegotiation + 6>;

struct Event {
    enum class Kind {
        Will,
        Wont,
        Do,
        Dont,
        // `payload` is the option byte and the data after it, undoubled.
        Subnegotiation,
        // A subnegotiation that broke the rules (IAC followed by neither IAC
        // nor SE, or one without an option byte): dropped at its IAC SE.
        BadSubnegotiation,
        // A subnegotiation grown past maxSubnegotiation, its skipped bytes
        // counted too once it broke the rules: told at once, since an
        // endless one never reaches its IAC SE; the rest of it, up to IAC
        // SE, is skipped.
        TooLong,
    };
    Kind kind;
    std::uint8_t option = 0;
    Payload payload;
    bool operator==(const Event&) const = default;
};

// Reads a byte stream given in pieces of any size; a command cut between
// pieces is completed by the next piece. Data bytes (the serial line's data)
// are dropped but for the last run of them (lastWords()): the client has no
// use for them. Commands other than negotiations and subnegotiations (NOP,
// GA, ...) are dropped too.
class Parser {
public:
    // What is told each event, in order.
    class Handler {
    public:
        virtual void handle(const Event& event) = 0;

    protected:
        ~Handler() = default;
    };

    // Tells `handler` the events completed by `bytes`.
    void feed(std::span<const std::uint8_t> bytes, Handler& handler);

    // The latest run of data, its line break left out, when it is a short
    // line of printable ASCII (at most maxLastWords bytes); else empty.
    // What a server that closes says last is its reason.
    std::string_view lastWords() const;

private:
    enum class State { Data, Command, Option, Sub, SubIac, SubDropped, SubDroppedIac };

    // One byte in each state but Data, whose bytes feed() skips in one go.
    void command(std::uint8_t byte);
    void option(std::uint8_t byte, Handler& handler);
    void subnegotiationByte(std::uint8_t byte, Handler& handler);
    void subnegotiationIac(std::uint8_t byte, Handler& handler);
    void droppedIac(std::uint8_t byte, Handler& handler);

    void keep(std::uint8_t byte, Handler& handler);
    void skip(Handler& handler);
    void heard(std::span<const std::uint8_t> data);
    void endSubnegotiation(Handler& handler);
    void tooLong(Handler& handler);

    State state_ = State::Data;
    std::uint8_t verb_ = 0;
    Payload sub_;
    bool spoiled_ = false;     // the skipped subnegotiation broke the rules
    std::size_t skipped_ = 0;  // the bytes skipped of a spoiled one
    InplaceVector<char, maxLastWords> words_;
    bool wordsTooLong_ = false;
};

// IAC `verb` `option`, the verb being WILL, WONT, DO or DONT.
Message negotiation(std::uint8_t verb, std::uint8_t option);

// IAC SB `option` `payload` IAC SE, with every IAC of the payload doubled;
// the payload's bytes past maxSubnegotiation are left out.
Message subnegotiation(std::uint8_t option, std::span<const std::uint8_t> payload);

}  // namespace port::telnet
