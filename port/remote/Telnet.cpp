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
            heard({at, command});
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
            skip(handler);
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
        const std::uint8_t data = IAC;  // a doubled IAC is one data byte 255
        heard({&data, 1});
        state_ = State::Data;
        return;
    }
    // A command ends a run of data.
    words_.clear();
    wordsTooLong_ = false;
    if (byte >= WILL && byte <= DONT) {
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
        skipped_ = 2;
        state_ = State::SubDropped;
    } else {
        state_ = State::Sub;
        keep(IAC, handler);
    }
}

// The byte after an IAC in a subnegotiation that is skipped.
void Parser::droppedIac(std::uint8_t byte, Handler& handler)
{
    skip(handler);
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

// A byte of a spoiled subnegotiation counts against the limit as a kept
// one does: else a bad IAC would let a server send without end.
void Parser::skip(Handler& handler)
{
    if (spoiled_ && sub_.size() + ++skipped_ > maxSubnegotiation) tooLong(handler);
}

void Parser::tooLong(Handler& handler)
{
    handler.handle({Event::Kind::TooLong, sub_.empty() ? std::uint8_t{0} : sub_[0], {}});
    spoiled_ = false;
    state_ = State::SubDropped;
}

void Parser::heard(std::span<const std::uint8_t> data)
{
    if (wordsTooLong_) return;
    if (data.size() > words_.capacity() - words_.size()) {
        wordsTooLong_ = true;
        return;
    }
    for (const std::uint8_t byte : data) (void)words_.try_push_back(static_cast<char>(byte));
}

std::string_view Parser::lastWords() const
{
    if (wordsTooLong_) return {};
    std::string_view words(words_.data(), words_.size());
    while (!words.empty() && (words.back() == '\r' || words.back() == '\n')) words.remove_suffix(1);
    const bool printable = std::all_of(words.begin(), words.end(), [](char c) { return c >= 0x20 && c < 0x7f; });
    return printable ? words : std::string_view();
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
