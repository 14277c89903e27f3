#include "Telnet.h"

#include <algorithm>

namespace port::telnet {

void Parser::feed(std::span<const std::uint8_t> bytes, std::vector<Event>& events)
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
        case State::Option: option(*at, events); break;
        case State::Sub: subnegotiationByte(*at, events); break;
        case State::SubIac: subnegotiationIac(*at, events); break;
        case State::SubDropped:
            if (*at == IAC) state_ = State::SubDroppedIac;
            break;
        case State::SubDroppedIac: droppedIac(*at, events); break;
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
void Parser::option(std::uint8_t byte, std::vector<Event>& events)
{
    const Event::Kind kind = verb_ == WILL   ? Event::Kind::Will
                             : verb_ == WONT ? Event::Kind::Wont
                             : verb_ == DO   ? Event::Kind::Do
                                             : Event::Kind::Dont;
    events.push_back({kind, byte, {}});
    state_ = State::Data;
}

void Parser::subnegotiationByte(std::uint8_t byte, std::vector<Event>& events)
{
    if (byte == IAC)
        state_ = State::SubIac;
    else
        keep(byte, events);
}

// The byte after an IAC in a subnegotiation.
void Parser::subnegotiationIac(std::uint8_t byte, std::vector<Event>& events)
{
    if (byte == SE) {
        endSubnegotiation(events);
    } else if (byte != IAC) {
        // IAC followed by neither IAC nor SE: the rest up to IAC SE is
        // skipped, and told there.
        spoiled_ = true;
        state_ = State::SubDropped;
    } else {
        state_ = State::Sub;
        keep(IAC, events);
    }
}

// The byte after an IAC in a subnegotiation that is skipped.
void Parser::droppedIac(std::uint8_t byte, std::vector<Event>& events)
{
    if (byte != SE) {
        state_ = State::SubDropped;
        return;
    }
    if (spoiled_) events.push_back({Event::Kind::BadSubnegotiation, sub_.empty() ? std::uint8_t{0} : sub_[0], {}});
    spoiled_ = false;
    sub_.clear();
    state_ = State::Data;
}

// A byte of a subnegotiation's payload, while it fits.
void Parser::keep(std::uint8_t byte, std::vector<Event>& events)
{
    if (sub_.size() < maxSubnegotiation)
        sub_.push_back(byte);
    else
        tooLong(events);
}

void Parser::tooLong(std::vector<Event>& events)
{
    events.push_back({Event::Kind::TooLong, sub_[0], {}});
    spoiled_ = false;
    state_ = State::SubDropped;
}

void Parser::endSubnegotiation(std::vector<Event>& events)
{
    if (sub_.empty())
        events.push_back({Event::Kind::BadSubnegotiation, 0, {}});
    else
        events.push_back({Event::Kind::Subnegotiation, sub_[0], sub_});
    sub_.clear();
    state_ = State::Data;
}

std::vector<std::uint8_t> negotiation(std::uint8_t verb, std::uint8_t option) { return {IAC, verb, option}; }

std::vector<std::uint8_t> subnegotiation(std::uint8_t option, std::span<const std::uint8_t> payload)
{
    std::vector<std::uint8_t> bytes{IAC, SB, option};
    if (option == IAC) bytes.push_back(IAC);
    for (const std::uint8_t byte : payload) {
        bytes.push_back(byte);
        if (byte == IAC) bytes.push_back(IAC);
    }
    bytes.push_back(IAC);
    bytes.push_back(SE);
    return bytes;
}

}  // namespace port::telnet
