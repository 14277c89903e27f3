// The Telnet parser on what servers send, well-formed or not, whole or cut
// anywhere; and the encoder's IAC doubling.
#include "Telnet.h"
#include "TelnetEvents.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace port::telnet;
using Bytes = std::vector<std::uint8_t>;
using Kind = Event::Kind;

// Returns the events of this piece alone, since the list is new on each call. The state of a
// command cut short stays in `parser`, so a later call can complete it.
std::vector<Event> feed(Parser& parser, std::span<const std::uint8_t> bytes)
{
    EventList list;
    parser.feed(bytes, list);
    return list.events;
}

// Copies the message, so the result outlives a temporary one and compares directly with a `Bytes`
// literal.
Bytes bytes(std::span<const std::uint8_t> message) { return {message.begin(), message.end()}; }

// The parser is new for each call, so a subnegotiation still open at the end of the input gives no
// event.
std::vector<Event> parseWhole(const Bytes& bytes)
{
    Parser parser;
    return feed(parser, bytes);
}

// One stream and the events it must give, in order; an empty `events` means the stream is dropped
// without a word.
struct Case {
    const char* name;
    Bytes input;
    std::vector<Event> events;
};

// Fed after an oversized subnegotiation, to show that the parser is back to reading commands.
const Bytes modemStateNotice{IAC, SB, 44, 107, 0x30, IAC, SE};

// An expected payload repeats the option byte, because the parser keeps it as the first byte of
// the subnegotiation. In the spoiled row the WILL after the bad IAC starts no negotiation: it and
// 0x30 are skipped up to IAC SE, and only then does the bad event come, with option 44 from the
// bytes kept before.
const std::vector<Case> cases = {
    {"plain data", {'a', 'b', 'c'}, {}},
    {"doubled IAC is one data byte", {IAC, IAC, 'x'}, {}},
    {"negotiations",
     {IAC, WILL, 44, IAC, DO, 44, IAC, WONT, 1, IAC, DONT, 3},
     {{Kind::Will, 44, {}}, {Kind::Do, 44, {}}, {Kind::Wont, 1, {}}, {Kind::Dont, 3, {}}}},
    {"a subnegotiation between data", {'a', IAC, SB, 44, 107, 0x30, IAC, SE, 'b'}, {{Kind::Subnegotiation, 44, {44, 107, 0x30}}}},
    {"IAC doubled inside a subnegotiation", {IAC, SB, 44, 107, IAC, IAC, IAC, SE}, {{Kind::Subnegotiation, 44, {44, 107, IAC}}}},
    {"NOP, GA and a stray SE are dropped", {IAC, NOP, IAC, 249, IAC, SE, 'z'}, {}},
    {"an empty subnegotiation is bad", {IAC, SB, IAC, SE}, {{Kind::BadSubnegotiation, 0, {}}}},
    {"IAC then neither IAC nor SE spoils a subnegotiation up to IAC SE",
     {IAC, SB, 44, 107, IAC, WILL, 0x30, IAC, SE, IAC, DO, 44},
     {{Kind::BadSubnegotiation, 44, {}}, {Kind::Do, 44, {}}}},
    {"a subnegotiation left open swallows what follows", {IAC, SB, 44, 107, IAC, DO, 44, 'a'}, {}},
};

TEST(TelnetParser, GivesTheEventsOfEachStream)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseWhole(c.input), c.events);
    }
}

TEST(TelnetParser, GivesTheSameEventsWhereverTheStreamIsCut)
{
    for (const Case& c : cases) {
        // Both ends count: cut 0 and cut size() make one piece empty, which must change nothing. A
        // cut between IAC and the next byte checks that the parser's state outlasts the call.
        for (std::size_t cut = 0; cut <= c.input.size(); ++cut) {
            SCOPED_TRACE(std::string(c.name) + ", cut at " + std::to_string(cut));
            Parser parser;
            EventList list;
            parser.feed(std::span(c.input).first(cut), list);
            parser.feed(std::span(c.input).subspan(cut), list);
            EXPECT_EQ(list.events, c.events);
        }
    }
}

TEST(TelnetParser, DropsAnOversizedSubnegotiationAndRecoversAfterIt)
{
    // The lengths include the option byte, so 256 still fits and 257 is the first that does not.
    for (const std::size_t length : {maxSubnegotiation - 1, maxSubnegotiation, maxSubnegotiation + 1, std::size_t{100000}}) {
        SCOPED_TRACE(length);
        Bytes input{IAC, SB, 44};
        // One less than `length`, as the 44 already in place is the first byte counted.
        input.resize(input.size() + length - 1, 'x');
        input.insert(input.end(), {IAC, SE});
        input.insert(input.end(), modemStateNotice.begin(), modemStateNotice.end());
        const auto events = parseWhole(input);
        // Two events at each length: the IAC SE that ends a subnegotiation already told as too
        // long adds none. The checks below index both, so a wrong count must stop the test.
        ASSERT_EQ(events.size(), 2U);
        if (length <= maxSubnegotiation) {
            EXPECT_EQ(events[0].kind, Kind::Subnegotiation);
            EXPECT_EQ(events[0].payload.size(), length);
        } else {
            EXPECT_EQ(events[0], (Event{Kind::TooLong, 44, {}}));
        }
        EXPECT_EQ(events[1], (Event{Kind::Subnegotiation, 44, {44, 107, 0x30}}));
    }
}

// A server that never ends its subnegotiation must be found out while it
// goes on, not at an IAC SE that never comes; doubled IACs count as one.
TEST(TelnetParser, TellsAnEndlessSubnegotiationAsSoonAsItPassesTheLimit)
{
    for (const std::uint8_t filler : {std::uint8_t{'x'}, IAC}) {
        SCOPED_TRACE(filler);
        Parser parser;
        const Bytes start{IAC, SB, 44};
        EXPECT_EQ(feed(parser, start), std::vector<Event>{});
        // A lone IAC would be half an escape; the pair is kept as one byte 255, so each piece adds
        // one to the count.
        const Bytes piece = filler == IAC ? Bytes{IAC, IAC} : Bytes{filler};
        std::vector<Event> events;
        std::size_t fed = 1;  // the option byte
        // The bound ends the loop if the parser never tells; the checks after it then fail instead
        // of hanging.
        while (events.empty() && fed < 10 * maxSubnegotiation) {
            events = feed(parser, piece);
            ++fed;
        }
        EXPECT_EQ(events, (std::vector<Event>{{Kind::TooLong, 44, {}}}));
        // Bytes 1 to 256 fit, and the 257th is the one refused.
        EXPECT_EQ(fed, maxSubnegotiation + 1);
        // Told once only: the rest is skipped without further events, however long it goes on.
        for (int more = 0; more < 1000; ++more) EXPECT_EQ(feed(parser, piece), std::vector<Event>{});
    }
}

// A bad IAC inside a subnegotiation does not lift the limit: what is
// skipped of it counts as what is kept.
TEST(TelnetParser, TellsASpoiledEndlessSubnegotiationAsSoonAsItPassesTheLimit)
{
    const struct {
        const char* name;
        Bytes start;
    } starts[] = {
        {"spoiled after its payload began", {IAC, SB, 44, 107, IAC, WILL}},
        {"spoiled before its option", {IAC, SB, IAC, 1}},
        {"spoiled, then IAC and a byte again", {IAC, SB, 44, IAC, 1, IAC, 2}},
    };
    for (const auto& start : starts) {
        SCOPED_TRACE(start.name);
        Parser parser;
        std::vector<Event> events = feed(parser, start.start);
        // Counts raw bytes, the leading IAC SB included, unlike the test above.
        std::size_t fed = start.start.size();
        const Bytes piece{'x'};
        while (events.empty() && fed < 10 * maxSubnegotiation) {
            events = feed(parser, piece);
            ++fed;
        }
        ASSERT_EQ(events.size(), 1U);
        // Only the kind is compared, as the option differs: 44 where it was kept, 0 where the bad
        // IAC came before it.
        EXPECT_EQ(events[0].kind, Kind::TooLong);
        // Kept and skipped bytes together pass the limit at 257, which with IAC SB makes 259 for
        // each start. The first has 2 kept and 2 skipped, so 253 fillers follow its 6 bytes.
        EXPECT_LE(fed, maxSubnegotiation + 4);
        for (int more = 0; more < 1000; ++more) EXPECT_EQ(feed(parser, piece), std::vector<Event>{});
    }
}

// What a server sends as data just before it closes is its reason, when it
// is a short printable line; the data of the serial line is not.
TEST(TelnetParser, KeepsTheLastShortLineOfDataAsTheServersWords)
{
    const std::string inUse = "Port already in use\r\n";
    const auto text = [](const std::string& words) { return Bytes(words.begin(), words.end()); };
    const auto join = [](Bytes a, const Bytes& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // NOP ends the run and clears the words, while a doubled IAC stays in the run as byte 255,
    // which is not printable, so the whole run is refused.
    const struct {
        const char* name;
        Bytes input;
        std::string words;
    } cases[] = {
        {"ser2net's refusal after its negotiations", join({IAC, WILL, 3, IAC, DO, 44}, text(inUse)), "Port already in use"},
        {"a command after the words", join(text(inUse), {IAC, NOP}), ""},
        {"the longest kept", text(std::string(maxLastWords, 'a')), std::string(maxLastWords, 'a')},
        {"one byte too long", text(std::string(maxLastWords + 1, 'a')), ""},
        {"a busy line's data", text(std::string(5000, 'a') + "ok"), ""},
        {"controls in it", text("ab\x1b]0;title\x07"), ""},
        {"a doubled IAC in it", join(text("ab"), {IAC, IAC}), ""},
        {"nothing said", {IAC, WILL, 44}, ""},
    };
    for (const auto& c : cases) {
        // The middle cut checks that a run adds up over pieces: 81 bytes cut at 40 leave room for
        // 40 more, and 41 come.
        for (const std::size_t cut : {std::size_t{0}, c.input.size() / 2, c.input.size()}) {
            SCOPED_TRACE(std::string(c.name) + ", cut at " + std::to_string(cut));
            Parser parser;
            EventList list;
            parser.feed(std::span(c.input).first(cut), list);
            parser.feed(std::span(c.input).subspan(cut), list);
            EXPECT_EQ(std::string(parser.lastWords()), c.words);
        }
    }
}

TEST(TelnetEncoder, DoublesEveryIacOfTheSubnegotiationAndParsesBack)
{
    EXPECT_EQ(bytes(negotiation(WILL, 44)), (Bytes{IAC, WILL, 44}));
    const Bytes payload{1, IAC, 0, IAC, IAC};
    const Bytes encoded = bytes(subnegotiation(44, payload));
    // The last five bytes are two doubled IACs and the IAC of IAC SE, with SE closing; the parser
    // must pair them from the left.
    EXPECT_EQ(encoded, (Bytes{IAC, SB, 44, 1, IAC, IAC, 0, IAC, IAC, IAC, IAC, IAC, SE}));
    EXPECT_EQ(parseWhole(encoded), (std::vector<Event>{{Kind::Subnegotiation, 44, {44, 1, IAC, 0, IAC, IAC}}}));
}

// The longest payload that the parser keeps is also the longest that the
// encoder writes whole, every byte of it doubled at worst.
TEST(TelnetEncoder, WritesTheLongestPayloadWholeAndCutsALongerOne)
{
    const Bytes longest(maxSubnegotiation, IAC);
    // The option is IAC as well, so it too is doubled, and the message is filled to its capacity:
    // 4 + 512 + 2 = 518 bytes.
    const Bytes encoded = bytes(subnegotiation(IAC, longest));
    EXPECT_EQ(encoded.size(), 3 + 1 + 2 * maxSubnegotiation + 2);
    // The closing bytes are pushed last, so they would be the ones lost if the room ran out.
    EXPECT_EQ(encoded.back(), SE);
    Bytes longer = longest;
    longer.push_back(1);
    EXPECT_EQ(bytes(subnegotiation(IAC, longer)), encoded);
}

}  // namespace
