// The remote device over a fake network and a clock the test moves: what it
// sends, the deadline of each phase, the bounds on what it keeps, and the
// inputs of one tick; and the pure rules on what servers answer.
#include "Rfc2217.h"

#include "Network.h"
#include "Condition.h"
#include "Telnet.h"
#include "TextPrinting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace port::telnet;
using Clock = std::chrono::steady_clock;
using port::ErrorCode;
using port::Input;
using port::Output;
using port::rfc2217::Cts;
using port::rfc2217::Dsr;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t comPort = port::rfc2217::comPortOption;

// The far side of the one connection the device makes, and what it has seen.
struct FakeServer {
    Clock::time_point now{};
    int lookups = 0;
    int connects = 0;
    bool open = false;       // a socket of the device exists
    bool reads = true;       // takes what the device sends
    bool confirms = true;    // answers each SET-CONTROL with the value asked
    bool closed = false;     // has closed the connection
    Bytes received;          // what the device sent
    std::deque<Bytes> toSend;  // what the device receives, a piece per read
    bool sendsLater = false;   // the socket has a thread that sends later()'s bytes
    std::optional<Clock::time_point> laterAt;  // when later() was last asked to send
    std::optional<Clock::time_point> arrivedAt;  // when what is said from now on arrives, as the system tells
    std::deque<std::optional<Clock::time_point>> arrivals;  // of each piece of toSend

    void say(const Bytes& bytes)
    {
        toSend.push_back(bytes);
        arrivals.push_back(arrivedAt);
    }
    void say(std::span<const std::uint8_t> bytes) { say(Bytes(bytes.begin(), bytes.end())); }
    void agree() { say({IAC, DO, comPort, IAC, WILL, comPort}); }
    void notify(std::uint8_t state) { say(subnegotiation(comPort, Bytes{107, state})); }
    void answerBaud() { say(subnegotiation(comPort, Bytes{101, 0, 0, 0x09, 0x60})); }
    bool sent(const Bytes& bytes) const
    {
        return std::search(received.begin(), received.end(), bytes.begin(), bytes.end()) != received.end();
    }
    std::size_t count(const Bytes& bytes) const
    {
        std::size_t n = 0;
        for (auto at = received.begin();
             (at = std::search(at, received.end(), bytes.begin(), bytes.end())) != received.end(); ++at)
            ++n;
        return n;
    }
};

FakeServer server;

Bytes bytes(std::span<const std::uint8_t> message) { return {message.begin(), message.end()}; }

Clock::time_point fakeNow() { return server.now; }

class FakeLookup final : public port::net::Lookup {
public:
    std::optional<port::Result<port::net::Addresses>> finished() override
    {
        return port::net::Addresses{port::net::Address{}};
    }
};

class FakeSocket final : public port::net::Socket {
public:
    FakeSocket() { server.open = true; }
    ~FakeSocket() override { server.open = false; }
    FakeSocket(const FakeSocket&) = delete;
    FakeSocket& operator=(const FakeSocket&) = delete;

    port::Result<Progress> progress() override { return Progress::Connected; }

    port::Result<std::size_t> send(std::span<const std::uint8_t> bytes) override
    {
        if (!server.reads) return std::size_t{0};
        server.received.insert(server.received.end(), bytes.begin(), bytes.end());
        // The device sends each message whole, so each is found in one send.
        for (std::size_t at = 0; server.confirms && at + 7 <= bytes.size(); ++at)
            if (bytes[at] == IAC && bytes[at + 1] == SB && bytes[at + 2] == comPort && bytes[at + 3] == 5)
                server.say(subnegotiation(comPort, Bytes{105, bytes[at + 4]}));
        return bytes.size();
    }

    port::Result<std::size_t> receive(std::span<std::uint8_t> buffer) override
    {
        if (server.toSend.empty()) {
            if (server.closed) return port::Error{0, port::net::closedByServer};
            return std::size_t{0};
        }
        Bytes piece = std::move(server.toSend.front());
        server.toSend.pop_front();
        arrival_ = server.arrivals.front();
        server.arrivals.pop_front();
        std::copy(piece.begin(), piece.end(), buffer.begin());
        return piece.size();
    }

    std::optional<Clock::time_point> arrival() const override { return arrival_; }

    bool later(std::span<const std::uint8_t> bytes, Clock::time_point at) override
    {
        if (!server.sendsLater) return false;
        server.laterAt = at;
        later_.assign(bytes.begin(), bytes.end());
        return true;
    }

    // As a thread would have, by the time the device asks.
    std::optional<Clock::time_point> sentLater() override
    {
        if (!server.laterAt || server.now < *server.laterAt || later_.empty()) return std::nullopt;
        server.received.insert(server.received.end(), later_.begin(), later_.end());
        later_.clear();
        return server.laterAt;
    }

private:
    Bytes later_;
    std::optional<Clock::time_point> arrival_;
};

}  // namespace

namespace port::net {

Result<std::unique_ptr<Lookup>> lookUp(const Text&, unsigned)
{
    ++server.lookups;
    return std::make_unique<FakeLookup>();
}

Result<std::unique_ptr<Socket>> connect(const Address&)
{
    ++server.connects;
    return std::make_unique<FakeSocket>();
}

}  // namespace port::net

namespace port::platform {
Text reason(ErrorCode error) { return join("reason ", error); }
Clock::time_point now() { return fakeNow(); }
}  // namespace port::platform

namespace {

const port::Settings settings{1, 2400, port::Parity::Even, 7, 2};

// The remote port of the tests, at rfc2217://h:1.
std::unique_ptr<port::Device> openDevice()
{
    auto opened = port::rfc2217::open("rfc2217://h:1", {"h", 1}, settings, fakeNow);
    EXPECT_TRUE(opened) << "no memory";
    return opened ? std::move(*opened) : nullptr;
}

// One caller tick as the programs make it: the four inputs, then the outputs.
std::vector<int> tick(port::Device& device)
{
    std::vector<int> inputs;
    for (const Input line : port::inputs) {
        const auto on = device.read(line);
        inputs.push_back(on ? int{*on} : 2);
    }
    for (const Output line : {Output::TXD, Output::DTR, Output::RTS}) (void)device.drive(line, line == Output::DTR);
    return inputs;
}

class RemoteDeviceTest : public testing::Test {
protected:
    void SetUp() override { server = FakeServer{}; }

    // Closes this session only: the read finds it closed.
    static void closeSession(port::Device& device)
    {
        server.closed = true;
        server.now += 100ms;
        (void)device.read(port::Input::CTS);
        server.closed = false;
    }

    std::unique_ptr<port::Device> connected(std::uint8_t inputs)
    {
        auto device = openDevice();
        server.agree();
        server.notify(inputs);
        tick(*device);
        return device;
    }

    // Ticks once every `step` for `duration`.
    std::vector<int> run(port::Device& device, Clock::duration duration, Clock::duration step = 100ms)
    {
        std::vector<int> last;
        for (const auto end = server.now + duration; server.now < end;) {
            server.now += step;
            last = tick(device);
        }
        return last;
    }
};

TEST_F(RemoteDeviceTest, AsksForTheInputsWithAWellFormedRequest)
{
    auto device = connected(0x10);
    run(*device, 3s);
    EXPECT_TRUE(server.sent({IAC, SB, comPort, 7, 0, IAC, SE}));
    EXPECT_FALSE(server.sent({IAC, SB, comPort, 7, IAC, SE}));
}

TEST_F(RemoteDeviceTest, TheFourReadsOfOneTickGiveOneStateWhenTheSessionEndsBetweenThem)
{
    auto device = connected(Cts | Dsr);
    server.now += 1s;
    EXPECT_EQ(tick(*device), (std::vector<int>{1, 1, 0, 0}));
    server.now += 1s;
    EXPECT_TRUE(device->read(Input::CTS));
    server.closed = true;
    for (const Input line : {Input::DSR, Input::DCD, Input::RI}) EXPECT_TRUE(device->read(line));
    EXPECT_FALSE(server.open);
    // A new tick, whether the outputs came first or CTS is read again.
    EXPECT_FALSE(device->read(Input::CTS));
    EXPECT_EQ(tick(*device), (std::vector<int>{2, 2, 2, 2}));
}

TEST_F(RemoteDeviceTest, AServerThatNeverAgreesIsLetGoAfterTheNegotiationLimit)
{
    auto device = openDevice();
    // Connected at the first tick, 100 ms after the open.
    run(*device, port::rfc2217::negotiationLimit);
    EXPECT_TRUE(server.open);
    EXPECT_EQ(server.connects, 1);
    // Let go, and tried again at once: the last attempt was 3 s ago.
    run(*device, 200ms);
    EXPECT_EQ(server.connects, 2);
}

TEST_F(RemoteDeviceTest, BytesThatAnswerNothingKeepNoSessionAlive)
{
    auto device = connected(Cts);
    for (int second = 0; second < 4; ++second) {
        server.say({IAC, NOP});
        EXPECT_EQ(run(*device, second < 3 ? 1s : 900ms), (std::vector<int>{1, 0, 0, 0}));
    }
    // Let go at the deadline, not a tick after it.
    EXPECT_EQ(run(*device, 100ms), (std::vector<int>{2, 2, 2, 2}));
}

TEST_F(RemoteDeviceTest, ASessionThatAnswersLasts)
{
    auto device = connected(Cts);
    for (int second = 0; second < 20; ++second) {
        server.answerBaud();
        EXPECT_EQ(run(*device, 1s), (std::vector<int>{1, 0, 0, 0}));
    }
    EXPECT_EQ(server.connects, 1);
}

TEST_F(RemoteDeviceTest, WhatNoServerSendsEndsTheSession)
{
    const struct {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"DONT", {IAC, DONT, comPort}},
        {"an endless subnegotiation", [] {
             Bytes endless{IAC, SB, comPort};
             endless.resize(maxSubnegotiation + 10, 'x');
             return endless;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server = FakeServer{};
        auto device = connected(Cts);
        EXPECT_EQ(run(*device, 200ms), (std::vector<int>{1, 0, 0, 0}));
        server.say(c.bytes);
        EXPECT_EQ(run(*device, 100ms), (std::vector<int>{2, 2, 2, 2}));
        EXPECT_FALSE(server.open);
    }
}

TEST_F(RemoteDeviceTest, EachOtherOptionIsRefusedOnce)
{
    auto device = connected(0);
    for (int round = 0; round < 50; ++round) server.say({IAC, DO, 1, IAC, WILL, 3, IAC, DO, 1});
    run(*device, 1s);
    EXPECT_EQ(server.count({IAC, WONT, 1}), 1U);
    EXPECT_EQ(server.count({IAC, DONT, 3}), 1U);
}

TEST_F(RemoteDeviceTest, AServerThatReadsNothingIsLetGoWhenTheQueueIsFull)
{
    auto device = connected(0);
    server.reads = false;
    int changes = 0;
    while (server.open && changes < 10000) (void)device->drive(Output::DTR, (++changes % 2) != 0);
    EXPECT_FALSE(server.open);
    // SET-CONTROL is 7 bytes: the queue held no more than its limit.
    EXPECT_LE(changes * 7, static_cast<int>(port::rfc2217::sendLimit) + 7 * 2);
    EXPECT_FALSE(device->read(Input::CTS));
}

TEST_F(RemoteDeviceTest, AttemptsComeAtMostEvery900MsHoweverOftenTheCallsCome)
{
    auto device = openDevice();
    server.closed = true;  // every connection is closed at once
    run(*device, 9s, 10ms);
    EXPECT_GE(server.lookups, 9);
    EXPECT_LE(server.lookups, 11);
}

TEST_F(RemoteDeviceTest, SredirdsSilenceAtTheStartMeansAllOffAndAnotherServersDoesNot)
{
    const auto signature = [](const std::string& text) {
        Bytes payload{100};
        payload.insert(payload.end(), text.begin(), text.end());
        return subnegotiation(comPort, payload);
    };
    for (const auto& [text, after] : {std::pair{std::string("SRedird 2.2.1 /dev/pts/0"), 0},
                                      std::pair{std::string("ser2net 4.3"), 2}}) {
        SCOPED_TRACE(text);
        server = FakeServer{};
        auto device = openDevice();
        server.agree();
        server.say(signature(text));
        EXPECT_EQ(run(*device, 500ms), (std::vector<int>{2, 2, 2, 2}));
        server.answerBaud();
        EXPECT_EQ(run(*device, 700ms), (std::vector<int>(4, after)));
    }
}

TEST_F(RemoteDeviceTest, AFailureThatRepeatsStaysTheConditionThroughEachAttempt)
{
    const struct {
        const char* name;
        void (*serve)();
        port::Status failure;
    } cases[] = {
        {"refuses the option", [] { server.say({IAC, DONT, comPort}); }, {port::Condition::NotRfc2217}},
        {"never agrees", [] {},
         {port::Condition::Lost, 0, "the server has not agreed to the Com Port option (RFC 2217) within 3 s"}},
        {"closes after agreeing", [] { server.agree(); server.closed = true; },
         {port::Condition::Lost, 0, "closed by the server"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server = FakeServer{};
        auto device = openDevice();
        int attempts = 0;
        int changes = 0;
        std::optional<port::Status> last;
        for (int step = 0; step < 200; ++step) {
            if (!server.open) {
                server.closed = false;
                server.toSend.clear();
            }
            const int connects = server.connects;
            server.now += 100ms;
            tick(*device);
            if (server.connects != connects) {
                ++attempts;
                c.serve();
            }
            if (last && !(*device->status() == *last)) ++changes;
            last = *device->status();
        }
        EXPECT_GE(attempts, 4);
        EXPECT_EQ(*last, c.failure);
        // Looking up, connecting and negotiating once, then the failure.
        EXPECT_LE(changes, 3);
    }
}

TEST_F(RemoteDeviceTest, WhatTheServerSaysBeforeItClosesIsTheReason)
{
    auto device = openDevice();
    const std::string words = "Port already in use\r\n";
    server.say({IAC, WILL, 3});
    server.say(Bytes(words.begin(), words.end()));
    server.closed = true;
    run(*device, 300ms);
    EXPECT_EQ(*device->status(),
              (port::Status{port::Condition::Lost, 0, "closed by the server, which said \"Port already in use\""}));
}

// ser2net's kickolduser closes a working session without a word when
// another client comes: coming back at once would take the port from it
// again. A server that stops does the same once, and is taken back at once.
TEST_F(RemoteDeviceTest, WorkingSessionsClosedByTheServerInARowWaitLongerEachTimeBeforeTakingThePortBack)
{
    auto device = connected(Cts);
    server.answerBaud();
    run(*device, 2s);
    closeSession(*device);
    EXPECT_EQ(*device->status(), (port::Status{port::Condition::Lost, 0, "closed by the server"}));
    const int connects = server.connects;
    run(*device, 900ms);
    EXPECT_EQ(server.connects, connects + 1);
    server.agree();
    server.notify(Cts);
    for (const auto wait : port::rfc2217::takenOverWaits) {
        server.answerBaud();
        run(*device, 2s);
        closeSession(*device);
        EXPECT_EQ(*device->status(), (port::Status{port::Condition::TakenOver, 0, port::join(wait.count(), " s")}));
        const int connects = server.connects;
        run(*device, wait - 200ms);
        EXPECT_EQ(server.connects, connects);
        run(*device, 300ms);
        EXPECT_EQ(server.connects, connects + 1);
        server.agree();
        server.notify(Cts);
        EXPECT_EQ(run(*device, 200ms), (std::vector<int>{1, 0, 0, 0}));
    }
}

// Two clients that reconnect at once may take the port from each other
// before either has the keep-alive's answer: a session that told the lines
// worked all the same. One that only agreed to the option did not.
TEST_F(RemoteDeviceTest, SessionsClosedAfterTellingTheLinesButBeforeAnAnswerAlsoWaitLonger)
{
    auto device = connected(Cts);
    closeSession(*device);
    run(*device, 900ms);
    server.agree();
    server.notify(Cts);
    run(*device, 200ms);
    closeSession(*device);
    EXPECT_EQ(*device->status(), (port::Status{port::Condition::TakenOver, 0,
                                               port::join(port::rfc2217::takenOverWaits[0].count(), " s")}));
}

TEST_F(RemoteDeviceTest, AnOutputThatTheServerDoesNotConfirmEndsTheSessionAtItsDeadline)
{
    server.confirms = false;
    auto device = connected(Cts);
    for (int second = 0; second < 3; ++second) {
        server.answerBaud();
        EXPECT_EQ(run(*device, 1s), (std::vector<int>{1, 0, 0, 0}));
    }
    server.answerBaud();
    run(*device, 1s);
    EXPECT_EQ(*device->status(),
              (port::Status{port::Condition::Lost, 0, "the server has not confirmed break off (TXD) within 4 s"}));
}

// The keep-alive asks for the inputs just before the next refresh, by the
// caller's pace, so that the refresh shows what the server knew then.
TEST_F(RemoteDeviceTest, TheKeepAliveGoesJustBeforeTheNextRefresh)
{
    server.sendsLater = true;
    auto device = connected(Cts);
    for (int second = 0; second < 5; ++second) {
        server.answerBaud();
        run(*device, 1s, 1s);
        ASSERT_TRUE(server.laterAt);
        EXPECT_EQ(*server.laterAt, server.now + 1s - port::rfc2217::probeLead);
    }
    EXPECT_EQ(server.connects, 1);
    // Without a thread to send it, the call that comes at its time sends it.
    server.sendsLater = false;
    const Bytes request = bytes(port::rfc2217::modemStateRequest());
    const auto before = server.count(request);
    server.now += 600ms;
    (void)device->drive(Output::DTR, true);
    EXPECT_EQ(server.count(request), before);
    server.now += 100ms;
    (void)device->drive(Output::DTR, true);
    EXPECT_EQ(server.count(request), before + 1);
}

TEST_F(RemoteDeviceTest, ALineThatChangesWithoutPauseIsSaidSoOnceNotCountedAtEachRefresh)
{
    auto device = connected(0);
    std::vector<port::Status> statuses;
    for (int second = 0; second < 8; ++second) {
        for (int pulse = 0; pulse < 5; ++pulse) {
            server.notify(Cts | 0x01);
            server.notify(0x01);
        }
        server.answerBaud();
        run(*device, 1s, 1s);
        const unsigned missed = device->missedChanges(Input::CTS, false);
        if (second >= 3) {
            EXPECT_EQ(missed, 0U);
        }
        if (statuses.empty() || !(statuses.back() == *device->status())) statuses.push_back(*device->status());
    }
    EXPECT_EQ(statuses.back(), (port::Status{port::Condition::Open, 0, "CTS is changing many times a second"}));
    EXPECT_LE(statuses.size(), 2U);
    for (int second = 0; second < 4; ++second) {
        server.answerBaud();
        run(*device, 1s, 1s);
        (void)device->missedChanges(Input::CTS, false);
    }
    EXPECT_EQ(*device->status(), (port::Status{port::Condition::Open}));
}

// For the record of the lines: the changes that a notification brings have
// the time its bytes arrived, and are given as a tick begins, before the
// tick's reads show them, never between them. The system times a read, not
// each message in it: the changes of one read are counted, at its time.
TEST_F(RemoteDeviceTest, NotifiedChangesHaveTheTimeTheirBytesArrived)
{
    auto device = connected(0);
    port::TimedChanges changes;
    ASSERT_TRUE(device->timedChanges(changes));
    server.now += 1s;
    const auto rose = server.now - 700ms, fell = server.now - 400ms;
    server.arrivedAt = rose;
    server.notify(Cts | 0x01);
    server.arrivedAt = fell;
    server.notify(0x01);
    Bytes oneRead = bytes(subnegotiation(comPort, Bytes{107, 0x02}));
    for (const std::uint8_t b : subnegotiation(comPort, Bytes{107, Dsr | 0x02})) oneRead.push_back(b);
    server.say(oneRead);
    ASSERT_TRUE(device->timedChanges(changes));
    const auto is = [&](std::size_t i, Clock::time_point at, Input line, bool on, unsigned roundTrips) {
        if (i >= changes.changes.size()) return false;
        const port::TimedChange& change = changes.changes[i];
        return change.at == at && change.line == line && change.on == on && change.roundTrips == roundTrips;
    };
    ASSERT_EQ(changes.changes.size(), 3U);
    EXPECT_TRUE(is(0, rose, Input::CTS, true, 0));
    EXPECT_TRUE(is(1, fell, Input::CTS, false, 0));
    EXPECT_TRUE(is(2, fell, Input::DSR, true, 1)) << "rose, fell and rose again within one read";
    EXPECT_EQ(tick(*device), (std::vector<int>{0, 1, 0, 0}));

    server.now += 1s;
    EXPECT_TRUE(device->read(Input::CTS));
    server.arrivedAt = server.now;
    server.notify(Cts | Dsr | 0x01);
    ASSERT_TRUE(device->timedChanges(changes));
    EXPECT_TRUE(changes.changes.empty()) << "given in the middle of a tick";
    for (const Input line : {Input::DSR, Input::DCD, Input::RI}) EXPECT_TRUE(device->read(line));
    for (const Output line : {Output::TXD, Output::DTR, Output::RTS}) (void)device->drive(line, false);
    ASSERT_TRUE(device->timedChanges(changes));
    EXPECT_EQ(changes.changes.size(), 1U);
    EXPECT_TRUE(is(0, server.now, Input::CTS, true, 0));
}

TEST(Rfc2217Answers, ARefusedSettingIsToldInWords)
{
    const struct {
        Bytes payload;
        const char* refused;
    } cases[] = {
        {{comPort, 101, 0, 0, 0x09, 0x60}, ""},
        {{comPort, 101, 0, 0, 0x25, 0x80}, "the server set 9600 baud, not 2400"},
        {{comPort, 101, 0, 0, 0x09, 0x60, 0, 0, 0, 0}, ""},  // sredird's eight bytes
        {{comPort, 101, 0, 0, 0, 0}, ""},                    // a server that says nothing of it
        {{comPort, 102, 7}, ""},
        {{comPort, 102, 8}, "the server set 8 data bits, not 7"},
        {{comPort, 103, 3}, ""},
        {{comPort, 103, 1}, "the server set no parity, not even parity"},
        {{comPort, 104, 2}, ""},
        {{comPort, 104, 1}, "the server set 1 stop bits, not 2"},
        {{comPort, 107, 0x30}, ""},
        {{comPort, 102}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.payload));
        EXPECT_EQ(port::rfc2217::refusedSetting(c.payload, settings), c.refused);
    }
}

TEST(Rfc2217Answers, OnlySer2netAnswersBreakOffAsOn)
{
    EXPECT_TRUE(port::rfc2217::answersBreakOffAsOn("ser2net"));
    EXPECT_FALSE(port::rfc2217::answersBreakOffAsOn("SRedird 2.2.1 /dev/pts/0"));
    EXPECT_FALSE(port::rfc2217::answersBreakOffAsOn(""));
}

TEST(Rfc2217Answers, OnlyTheOppositeStateRefusesAControl)
{
    using port::rfc2217::refusesControl;
    EXPECT_TRUE(refusesControl(8, 9));
    EXPECT_TRUE(refusesControl(12, 11));
    EXPECT_TRUE(refusesControl(5, 6));
    EXPECT_FALSE(refusesControl(8, 8));
    EXPECT_FALSE(refusesControl(8, 1));  // sredird answers the flow control setting
    EXPECT_FALSE(refusesControl(11, 9));
}

}  // namespace
