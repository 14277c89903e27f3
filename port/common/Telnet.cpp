#include "Telnet.h"

#include <algorithm>

namespace port::telnet {

void Parser::feed(std::span<const std::uint8_t> bytes, Handler& handler)
{
    for (auto at = bytes.begin(); at != bytes.end(); ++at) {
        switch (state_) {
        case State::Data: {
            // A busy line's data is skipped in one go, up to the next IAC.
            const auto command = std::find(at, bytes.end(), IAC);
            dataBytes_ += static_cast<std::size_t>(command - at);
            if (command == bytes.end()) return;
            at = command;
            state_ = State::Command;
            break;
        }
        case State::Command: command(*at); break;
        case State::Option: option(*at, handler); break;
        case State::Sub: subnegotiationByte(*at, handler); break;
        case State::SubIac: subnegotiationIac(*at, handler); break;
        case State::SubDropped:
            if (*at == IAC) state_ = State::SubDroppedIac;
            break;
        case State::SubDroppedIac: droppedIac(*at, handler); break;
        }
    }
}

// The byte after an IAC in the data.
void Parser::command(std::uint8_t byte)
{
    if (byte == IAC) {
        ++dataBytes_;  // a doubled IAC is one data byte 255
        state_ = State::Data;
    } else if (byte >= WILL && byte <= DONT) {
        verb_ = byte;
        state_ = State::Option;
    } else if (byte == SB) {
        sub_.clear();
        state_ = State::Sub;
    } else {
        state_ = State::Data;  // NOP, GA, a stray SE and the rest
    }
}

// The option of a WILL, WONT, DO or DONT.
void Parser::option(std::uint8_t byte, Handler& handler)
{
    const Event::Kind kind = verb_ == WILL   ? Event::Kind::Will
                             : verb_ == WONT ? Event::Kind::Wont
                             : verb_ == DO   ? Event::Kind::Do
                                             : Event::Kind::Dont;
    handler.handle({kind, byte, {}});
    state_ = State::Data;
}

void Parser::subnegotiationByte(std::uint8_t byte, Handler& handler)
{
    if (byte == IAC)
        state_ = State::SubIac;
    else
        keep(byte, handler);
}

// The byte after an IAC in a subnegotiation.
void Parser::subnegotiationIac(std::uint8_t byte, Handler& handler)
{
    if (byte == SE) {
        endSubnegotiation(handler);
    } else if (byte != IAC) {
        // IAC followed by neither IAC nor SE: the rest up to IAC SE is
        // skipped, and told there.
        spoiled_ = true;
        state_ = State::SubDropped;
    } else {
        state_ = State::Sub;
        keep(IAC, handler);
    }
}

// The byte after an IAC in a subnegotiation that is skipped.
void Parser::droppedIac(std::uint8_t byte, Handler& handler)
{
    if (byte != SE) {
        state_ = State::SubDropped;
        return;
    }
    if (spoiled_) handler.handle({Event::Kind::BadSubnegotiation, sub_.empty() ? std::uint8_t{0} : sub_[0], {}});
    spoiled_ = false;
    sub_.clear();
    state_ = State::Data;
}

// A byte of a subnegotiation's payload, while it fits.
void Parser::keep(std::uint8_t byte, Handler& handler)
{
    if (!sub_.try_push_back(byte)) tooLong(handler);
}

void Parser::tooLong(Handler& handler)
{
    handler.handle({Event::Kind::TooLong, sub_[0], {}});
    spoiled_ = false;
    state_ = State::SubDropped;
}

void Parser::endSubnegotiation(Handler& handler)
{
    if (sub_.empty())
        handler.handle({Event::Kind::BadSubnegotiation, 0, {}});
    else
        handler.handle({Event::Kind::Subnegotiation, sub_[0], sub_});
    sub_.clear();
    state_ = State::Data;
}

Message negotiation(std::uint8_t verb, std::uint8_t option) { return {IAC, verb, option}; }

// The message has room for every byte doubled and the framing.
Message subnegotiation(std::uint8_t option, std::span<const std::uint8_t> payload)
{
    Message bytes{IAC, SB, option};
    if (option == IAC) (void)bytes.try_push_back(IAC);
    for (const std::uint8_t byte : payload.first(std::min(payload.size(), maxSubnegotiation))) {
        (void)bytes.try_push_back(byte);
        if (byte == IAC) (void)bytes.try_push_back(IAC);
    }
    (void)bytes.try_push_back(IAC);
    (void)bytes.try_push_back(SE);
    return bytes;
}

}  // namespace port::telnet
