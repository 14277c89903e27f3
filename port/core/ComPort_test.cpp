// The COM port over a fake device and a clock the test moves: when a port
// whose device is not open is tried again, which device at its path is
// taken, what it is opened with, and what is let go and restored.
#include "ComPort.h"
#include "PortDevice.h"
#include "MissedChanges.h"
#include "PortsFile.h"
#include "TextPrinting.h"
#include "Trace.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;
using port::Clock;
using port::ErrorCode;
using port::Identity;
using port::Verdict;

// The fake platform functions below give these codes their meaning: noModemLines() knows only
// `refused`, vanished() only `gone`, and problem() turns `missing` into NoDevice and `busy` into
// InUse.
constexpr ErrorCode refused = 25;
constexpr ErrorCode gone = 5;
constexpr ErrorCode missing = 2;
constexpr ErrorCode busy = 16;

// The two adapters differ only in their text, and so do the two ptys, so a comparison that left
// the text out would take one for the other.
const Identity adapterA{false, 0xbc00, "serial A"};
const Identity adapterB{false, 0xbc00, "serial B"};
const Identity ptyOne{true, 0x8800, "created 1"};
const Identity ptyTwo{true, 0x8800, "created 2"};

// What the fake system has at the path, and what it has seen.
struct FakeSystem {
    // When empty, identify() and open() both fail with `missing`.
    std::optional<Identity> atPath = adapterA;
    // When false, open() fails with `busy` at the step "lock", as if another program held a device
    // that identify() still finds.
    bool opensSucceed = true;
    // One entry for each call of platform::open(), failed ones too; the next two vectors grow in
    // step with it, so their size counts the attempts.
    std::vector<std::optional<Identity>> expected;
    std::vector<port::Text> openedPaths;
    std::vector<unsigned> openedBauds;
    int devicesOpen = 0;
    // Taken before the new device is made: 0 shows that the old one was let go first.
    int devicesOpenAtLastOpen = 0;
    // Devices destroyed without abandon(). One that vanished counts in `abandoned` instead.
    int restored = 0;
    int abandoned = 0;
    // Calls of identify(). It counts attempts that find nothing at the path and so never reach
    // open().
    int identified = 0;
    Clock::time_point now{};
    port::TimeOfDay time{12, 1, 3, 412};
    // What each device opened says of its lines: CTS unreadable through
    // this, and the round trips that the next read of each line missed.
    const char* ctsUnreadableThrough = nullptr;
    // Indexed by Input. A device's missedChanges() takes the value and leaves 0.
    std::array<unsigned, port::inputCount> missed{};
};

// Global because the platform functions below are free functions with no object to hold state.
// ConnectionTest::SetUp() puts it back to its defaults.
FakeSystem fake;

// A plain function, since ComPort and Repeats take their clock as a function pointer.
Clock::time_point fakeNow() { return fake.now; }

// Takes effect in the middle of a test, because tracing() reads the variable at each failure. The
// empty value on Windows counts as off: only "1" turns tracing on.
void setTracing(bool on)
{
#ifdef _WIN32
    _putenv_s("PORT_TRACE", on ? "1" : "");
#else
    if (on)
        setenv("PORT_TRACE", "1", 1);
    else
        unsetenv("PORT_TRACE");
#endif
}

// A device that only counts: its constructor and destructor keep fake.devicesOpen, and the
// destructor tells a restored device from an abandoned one.
class FakeDevice final : public port::Device {
public:
    FakeDevice() { ++fake.devicesOpen; }
    ~FakeDevice() override
    {
        // ComPort calls abandon() before it destroys a vanished device, so only one let go in the
        // ordinary way counts as restored.
        if (!abandoned_) ++fake.restored;
        --fake.devicesOpen;
    }
    FakeDevice(const FakeDevice&) = delete;
    FakeDevice& operator=(const FakeDevice&) = delete;

    // Requests succeed here. The tests report a failure by calling ComPort::failed() themselves,
    // with the code they want.
    port::Result<void> drive(port::Output, bool) override { return {}; }
    port::Result<bool> read(port::Input) override { return true; }
    void abandon() override
    {
        abandoned_ = true;
        ++fake.abandoned;
    }
    const char* unreadable(port::Input line) const override
    {
        return line == port::Input::CTS ? fake.ctsUnreadableThrough : nullptr;
    }
    unsigned missedChanges(port::Input line, bool) override
    {
        // Emptied by the read, so one round trip is told once and the line's next read finds none.
        return std::exchange(fake.missed[static_cast<std::size_t>(line)], 0);
    }

private:
    bool abandoned_ = false;
};

}  // namespace

namespace port::platform {

Text devicePath(unsigned number) { return join("/dev/fake", number); }
// The prefix shows a test that the name went through this function and was not used as it stood.
Text namedDevice(const Text& name) { return "named:" + name; }
// The ports files are tested through the serial libraries (tests/ports_file).
PortsFiles portsFiles() { return {}; }
// A udev link by id names one adapter, as on Linux.
bool namesOneAdapter(std::string_view path) { return path.starts_with("/dev/serial/by-id/"); }

Result<Identity> identify(const Text&)
{
    // Counted before the result is chosen, so an attempt that finds nothing counts too.
    ++fake.identified;
    if (!fake.atPath) return Error{missing};
    return *fake.atPath;
}

Result<std::unique_ptr<Device>> open(const Text& path, const Settings& settings, const Identity* expected)
{
    // Copied, because the pointer may lead to a local of ComPort::tryAgain() that is gone when the
    // test looks.
    fake.expected.push_back(expected != nullptr ? std::optional(*expected) : std::nullopt);
    fake.openedPaths.push_back(path);
    fake.openedBauds.push_back(settings.baud);
    fake.devicesOpenAtLastOpen = fake.devicesOpen;
    // The step is the text that openFailed() passes on to the trace line.
    if (!fake.atPath) return Error{.code = missing, .step = "open"};
    if (!fake.opensSucceed) return Error{.code = busy, .step = "lock"};
    return std::make_unique<FakeDevice>();
}

Status problem(const Text&, ErrorCode error)
{
    return {error == missing ? Condition::NoDevice : error == busy ? Condition::InUse : Condition::CannotOpen};
}

bool noModemLines(ErrorCode error) { return error == refused; }
Text shownName(const Text& path) { return path; }
const char* exampleDevice() { return "/dev/fakeUSB0"; }

bool vanished(ErrorCode error) { return error == gone; }
Text reason(ErrorCode error) { return join("reason ", error); }
TimeOfDay localTime() { return fake.time; }
const char* request(Output, bool on) { return on ? "SET" : "CLEAR"; }
const char* request(Input) { return "GET"; }
// The real clock, used by the trace's own Repeats. The ComPort under test gets fakeNow instead, so
// moving fake.now does not move the trace's seconds.
std::chrono::steady_clock::time_point now() { return std::chrono::steady_clock::now(); }

}  // namespace port::platform

namespace {

// Reads "COM1" and "1200 baud, 8N1" in the status texts expected below.
const port::Settings settings{1, 1200, port::Parity::None, 8, 1};

// The limit itself counts as passed: 499 ms is refused and 500 ms allowed. 980 ms stands for a
// tick that comes a little early.
TEST(MayReopen, HalfASecondHasPassedSinceTheLastAttempt)
{
    const Clock::time_point last = Clock::time_point{} + 10s;
    const struct {
        Clock::duration since;
        bool expected;
    } cases[] = {{0ms, false}, {1ms, false}, {499ms, false}, {500ms, true}, {501ms, true}, {980ms, true}, {1h, true}};
    for (const auto& c : cases) EXPECT_EQ(port::mayReopen(last + c.since, last), c.expected) << c.since.count();
}

// A port bound to a pty gets only Take or GiveUp, as the last four rows show. A port bound to an
// adapter, or to nothing yet, gets Take or Wait and is never given up.
TEST(Judge, TakesOnlyThePortsOwnDevice)
{
    const std::optional<Identity> none;
    // Whether the path names one adapter: a plain path such as
    // /dev/ttyUSB0 does not; a udev link by id or by path does.
    const bool plain = false, byId = true, byPath = true;
    const struct {
        bool namesOneAdapter;
        std::optional<Identity> bound;
        std::optional<Identity> found;
        Verdict expected;
        const char* why;
    } cases[] = {
        {plain, adapterA, adapterA, Verdict::Take, "the same adapter back"},
        {plain, adapterA, adapterB, Verdict::Wait, "another adapter at a plain path"},
        {byId, adapterA, adapterB, Verdict::Take, "whatever is at a by-id link is that adapter"},
        {byPath, adapterA, adapterB, Verdict::Take, "whatever is at a by-path link is in that socket"},
        {plain, adapterA, none, Verdict::Wait, "nothing there yet"},
        {byId, adapterA, ptyOne, Verdict::Wait, "a pty is never an adapter"},
        {plain, none, adapterB, Verdict::Take, "the first device to appear"},
        {plain, none, none, Verdict::Wait, "still nothing"},
        {plain, none, ptyOne, Verdict::Wait, "a pty that came after OPENCOM is another program's"},
        {plain, ptyOne, ptyOne, Verdict::Take, "the pty found at OPENCOM, let go by its holder"},
        {plain, ptyOne, ptyTwo, Verdict::GiveUp, "another pty with the number"},
        {plain, ptyOne, none, Verdict::GiveUp, "the pty closed"},
        {plain, ptyOne, adapterA, Verdict::GiveUp, "the pty closed, the link now elsewhere"},
    };
    for (const auto& c : cases) EXPECT_EQ(port::judge(c.namesOneAdapter, c.bound, c.found), c.expected) << c.why;
}

// Each test starts with COM1 open on adapterA, so one open is already recorded: the expected sizes
// of fake.openedPaths below include it.
class ConnectionTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The variable belongs to the process, so a value left by an earlier test or by the user's
        // shell would otherwise still hold.
        setTracing(false);
        // Must come before the open below, which is recorded in it.
        fake = FakeSystem{};
        fake.now = Clock::time_point{} + 100s;
        ASSERT_TRUE(comPort.open("/dev/fake1", settings));
    }

    // Takes the device away as a failed read does: ComPort abandons and destroys it and sets its
    // last attempt to now. The half second until the next attempt therefore runs from this call.
    void vanish()
    {
        ASSERT_NE(comPort.device(), nullptr);
        comPort.failed(port::Input::CTS, port::Error{gone});
    }

    // Ticks a second apart, none of which gets a device.
    void expectNoDeviceFor(int ticks)
    {
        for (int tick = 0; tick < ticks; ++tick) {
            // More than the half second that mayReopen() asks for, so a port still wanted makes a
            // real attempt at each tick. A null result then comes from what is at the path, not
            // from the timing.
            fake.now += 1s;
            EXPECT_EQ(comPort.device(), nullptr) << "tick " << tick;
        }
    }

    port::ComPort comPort{fakeNow};
};

// A line that the device's driver answers for without reading it reads
// unknown, and STATUS says why from the open on.
TEST_F(ConnectionTest, ALineTheDriverCannotReadIsUnknownAndTheTextSaysWhy)
{
    fake.ctsUnreadableThrough = "this USB CDC device";
    ASSERT_TRUE(comPort.open("/dev/fake1", settings));
    const std::string told = "COM1 is /dev/fake1, 1200 baud, 8N1; CTS cannot be read through this USB CDC device";
    EXPECT_EQ(comPort.statusText(), told);
    // One round trip each for the first two inputs, CTS and DSR.
    fake.missed = {1, 1, 0, 0};
    // succeeded() returns before it asks for missed changes, so CTS leaves no note although the
    // fake has one for it.
    EXPECT_FALSE(comPort.succeeded(port::Input::CTS, true));
    EXPECT_TRUE(comPort.succeeded(port::Input::DSR, true));
    EXPECT_EQ(comPort.statusText(),
              told + "; DSR dropped and came back once since the last refresh, last at 12:01:03.412")
        << "changes missed on a line that cannot be read are not told";
    // This read finds no new round trip, which clears the note and has the text made again.
    EXPECT_TRUE(comPort.succeeded(port::Input::DSR, true));
    EXPECT_EQ(comPort.statusText(), told);
}

// A missed change is told until the line's next read, each with the time it
// was noticed, and forgotten with the device it came from.
TEST_F(ConnectionTest, MissedChangesAreToldUntilTheNextReadAndGoWithTheDevice)
{
    const std::string open = "COM1 is /dev/fake1, 1200 baud, 8N1";
    // Two round trips for DCD and one for RI. The level read decides the wording: a line read as
    // on dropped and came back, one read as off rose and fell.
    fake.missed = {0, 0, 2, 1};
    EXPECT_TRUE(comPort.succeeded(port::Input::DCD, true));
    EXPECT_TRUE(comPort.succeeded(port::Input::RI, false));
    EXPECT_EQ(comPort.statusText(), open +
                                           "; DCD dropped and came back 2 times since the last refresh, last at "
                                           "12:01:03.412; RI rose and fell once since the last refresh, last at "
                                           "12:01:03.412");
    fake.missed[static_cast<std::size_t>(port::Input::DCD)] = 1;
    // Only DCD is read after the time changes. RI's note keeps 12:01:03.412, since each note holds
    // the time of its own line's read.
    fake.time = {9, 5, 7, 3};
    EXPECT_TRUE(comPort.succeeded(port::Input::DCD, false));
    EXPECT_EQ(comPort.statusText(), open +
                                           "; DCD rose and fell once since the last refresh, last at 09:05:07.003"
                                           "; RI rose and fell once since the last refresh, last at 12:01:03.412");
    EXPECT_TRUE(comPort.succeeded(port::Input::RI, false));
    EXPECT_TRUE(comPort.succeeded(port::Input::DCD, false));
    EXPECT_EQ(comPort.statusText(), open);

    fake.missed[static_cast<std::size_t>(port::Input::DSR)] = 3;
    // Leaves a note that is still standing when the device goes. setStatus() clears the notes on
    // any condition but Open, so the reopened device starts without it.
    EXPECT_TRUE(comPort.succeeded(port::Input::DSR, true));
    vanish();
    fake.now += 1s;
    ASSERT_NE(comPort.device(), nullptr);
    EXPECT_EQ(comPort.statusText(), open) << "a note of the device that went";
}

// With the same level at both reads an odd count is rounded up: 3 changes need at least 2 round
// trips. With different levels one change accounts for the difference, so 3 leave 1. In the last
// row, adding one before halving would wrap to 0 in 32 bits; the expected result is 0x80000000.
TEST(RoundTrips, AreTheFewestThatTheCountAndTheLevelsAllow)
{
    const struct {
        std::uint32_t transitions;
        bool sameLevel;
        unsigned expected;
    } cases[] = {
        {0, true, 0},  {0, false, 0}, {1, false, 0}, {1, true, 1},  // a latched delta, or one trailing edge
        {2, true, 1},  {2, false, 1}, {3, false, 1}, {3, true, 2},  {4, true, 2},
        {0xFFFFFFFF, true, 0x80000000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(port::roundTrips(c.transitions, c.sameLevel), c.expected) << c.transitions << ' ' << c.sameLevel;
}

TEST(MissedChanges, CountsFromTheLastReadOfEachLine)
{
    port::MissedChanges missed;
    EXPECT_EQ(missed.take(port::Input::DCD, true, 41), 0u) << "the first read has nothing to compare with";
    EXPECT_EQ(missed.take(port::Input::RI, false, 7), 0u);
    // 41 to 43 is two changes with the line on at both reads: one round trip. The next read, 43 to
    // 44, is one change that the new level explains, so nothing was missed.
    EXPECT_EQ(missed.take(port::Input::DCD, true, 43), 1u);
    EXPECT_EQ(missed.take(port::Input::DCD, false, 44), 0u);
    // DCD's reads in between do not matter: RI went from 7 to 8 at the same level, and one change
    // that leaves the level as it was means one round trip.
    EXPECT_EQ(missed.take(port::Input::RI, false, 8), 1u) << "RI's own count, from its own last read";
    EXPECT_EQ(missed.take(port::Input::CTS, true, 0xFFFFFFFE), 0u);
    // From 0xFFFFFFFE through 0xFFFFFFFF, 0 and 1 to 2 is four changes, so two round trips.
    EXPECT_EQ(missed.take(port::Input::CTS, true, 2), 2u) << "across the wrap of the count";
}

// A smaller count can mean two things. From 0xFFFFFFFE to 3 it wrapped: five changes with a new
// level, two round trips. From 5 to 2 it was reset: two changes since zero at the same level, one
// round trip.
TEST(MissedChanges, ACountThatWentDownWasResetAndCountsFromZero)
{
    const struct {
        const char* what;
        std::uint32_t before, now;
        bool sameLevel;
        unsigned expected;
    } cases[] = {
        {"counted on", 41, 45, true, 2},
        {"no change", 7, 7, true, 0},
        {"past the kernel's signed count", 0x7FFFFFFF, 0x80000001, true, 1},
        {"across the wrap", 0xFFFFFFFE, 3, false, 2},
        {"reset, then two changes", 5, 2, true, 1},
        {"reset to zero", 1000, 0, true, 0},
        {"reset, then three changes", 9, 3, false, 1},
        {"reset, then one change", 0x7FFFFFF0, 1, true, 1},
    };
    for (const auto& c : cases) {
        // New for each row, so that the read below is a first read and only sets the starting
        // count.
        port::MissedChanges missed;
        (void)missed.take(port::Input::DSR, true, c.before);
        // The first read was on, so passing sameLevel as the second level makes the two equal just
        // when it is true.
        EXPECT_EQ(missed.take(port::Input::DSR, c.sameLevel, c.now), c.expected) << c.what;
    }
}

TEST_F(ConnectionTest, ARefusedRequestKeepsTheDevice)
{
    port::Device* device = comPort.device();
    // Sets the condition to NoModemLines but keeps the device; only a code that vanished() knows
    // lets it go.
    comPort.failed(port::Input::CTS, port::Error{refused});
    comPort.failed(port::Output::DTR, true, port::Error{refused});
    // The same pointer shows that the device was kept, not closed and opened anew.
    EXPECT_EQ(comPort.device(), device);
    EXPECT_EQ(fake.abandoned, 0);
    EXPECT_EQ(fake.openedPaths.size(), 1U);
}

TEST_F(ConnectionTest, AVanishedDeviceIsLetGoAndOpenedAgainHalfASecondLaterWithTheSameSettings)
{
    vanish();
    EXPECT_EQ(fake.abandoned, 1);
    EXPECT_EQ(fake.restored, 0) << "a vanished device has nothing to restore";
    EXPECT_EQ(fake.devicesOpen, 0);
    // One millisecond short of the limit: device() returns before it looks at the path.
    fake.now += 499ms;
    EXPECT_EQ(comPort.device(), nullptr);
    EXPECT_EQ(fake.openedPaths.size(), 1U);

    fake.now += 1ms;
    EXPECT_NE(comPort.device(), nullptr);
    ASSERT_EQ(fake.openedPaths.size(), 2U);
    EXPECT_EQ(fake.openedPaths[1], "/dev/fake1");
    EXPECT_EQ(fake.openedBauds[1], 1200U);
    // The second open gets the identity just found at the path, not a null pointer.
    EXPECT_EQ(fake.expected[1], adapterA) << "the open is told which device it must be";
    EXPECT_NE(comPort.device(), nullptr);
    EXPECT_EQ(fake.openedPaths.size(), 2U) << "an open device is not opened again";
}

TEST_F(ConnectionTest, WhileTheDeviceStaysAwayOpeningIsTriedEveryHalfSecondAtMost)
{
    vanish();
    // The adapter is found and judged as the port's own at each attempt, and only the open fails,
    // so fake.openedPaths counts the attempts.
    fake.opensSucceed = false;
    for (int step = 0; step < 3500; ++step) {
        EXPECT_EQ(comPort.device(), nullptr);
        fake.now += 1ms;
    }
    // The loop asks at 0 to 3499 ms after the vanishing. Attempts fall at 500, 1000, 1500, 2000,
    // 2500 and 3000 ms, which makes 6; the fixture's own open is the other one.
    EXPECT_EQ(fake.openedPaths.size(), 1U + 6U);

    fake.opensSucceed = true;
    fake.now += 1s;
    EXPECT_NE(comPort.device(), nullptr);
}

// A tick is the seven calls of the caller's timer, a few microseconds apart.
TEST_F(ConnectionTest, EachTickGetsOneAttemptEvenWhenItComesEarly)
{
    const Clock::time_point vanished = fake.now;
    vanish();
    // With nothing at the path an attempt ends after identify(), so that call is what is counted
    // here.
    fake.atPath.reset();
    const struct {
        Clock::duration at;  // since the vanishing
        // Measured from the last attempt, not the last tick: 4300 ms is only 340 ms after 3960 and
        // gets none, and 4960 ms is then a full second after it.
        bool attempted;
    } ticks[] = {{1000ms, true}, {1990ms, true}, {2975ms, true}, {3960ms, true}, {4300ms, false},
                 {4960ms, true}, {5950ms, true}, {7000ms, true}};
    std::size_t attempts = 0;
    for (const auto& tick : ticks) {
        fake.now = vanished + tick.at;
        const int before = fake.identified;
        // The first call makes the attempt and sets the last attempt to now; the other six follow
        // within 21 microseconds and are refused.
        for (int call = 0; call < 7; ++call) {
            EXPECT_EQ(comPort.device(), nullptr);
            fake.now += 3us;
        }
        EXPECT_EQ(fake.identified - before, tick.attempted ? 1 : 0) << "tick at " << tick.at.count();
        if (tick.attempted) ++attempts;
    }
    fake.atPath = adapterA;
    fake.now += 1s;
    EXPECT_NE(comPort.device(), nullptr);
    // The fixture's open and the one just made. The seven attempts in between called no open().
    EXPECT_EQ(fake.openedPaths.size(), 2U) << "nothing is opened where nothing is found";
    EXPECT_EQ(attempts, 7U);
}

TEST_F(ConnectionTest, AnotherAdapterAtAPlainPathIsNotTakenButTheOwnOneIs)
{
    vanish();
    fake.atPath = adapterB;
    // Each tick ends in Verdict::Wait, which keeps the port wanted and bound to adapterA. That is
    // why the adapter is taken below when it comes back.
    expectNoDeviceFor(5);
    EXPECT_EQ(fake.openedPaths.size(), 1U);
    fake.atPath = adapterA;
    fake.now += 1s;
    EXPECT_NE(comPort.device(), nullptr);
}

TEST_F(ConnectionTest, APseudoTerminalThatVanishedIsNeverTriedAgain)
{
    fake.atPath = ptyOne;
    ASSERT_TRUE(comPort.open("/dev/pts/3", settings));
    vanish();
    // Even ptyOne, which judge() would take, is not: letGoIfVanished() has forgotten the wanted
    // port, so device() returns null without looking at the path.
    for (const auto& next : {ptyOne, ptyTwo}) {
        fake.atPath = next;  // the same number and, within the clock's grain, the same time
        expectNoDeviceFor(3);
    }
    EXPECT_EQ(fake.openedPaths.size(), 2U);
}

TEST_F(ConnectionTest, CloseRestoresAndForgetsTheDevice)
{
    comPort.close();
    // Closed while present, so the device is destroyed without abandon() and counts as restored.
    EXPECT_EQ(fake.restored, 1);
    EXPECT_EQ(fake.devicesOpen, 0);
    fake.now += 10s;
    EXPECT_EQ(comPort.device(), nullptr);

    ASSERT_TRUE(comPort.open("/dev/fake1", settings));
    vanish();
    // There is no device to let go by now; what close() must drop is the port still waiting for
    // it.
    comPort.close();
    fake.now += 10s;
    EXPECT_EQ(comPort.device(), nullptr) << "a closed port is not opened again";
    EXPECT_EQ(fake.openedPaths.size(), 2U);
}

TEST_F(ConnectionTest, OpeningAgainLetsGoOfTheOldDeviceFirst)
{
    ASSERT_TRUE(comPort.open("/dev/fake2", settings));
    // The old device may be the very one asked for again, and could still be holding it.
    EXPECT_EQ(fake.devicesOpenAtLastOpen, 0);
    EXPECT_EQ(fake.restored, 1);
}

TEST_F(ConnectionTest, AFailedOpenIsTriedAgainAtTheNextTick)
{
    fake.opensSucceed = false;
    EXPECT_FALSE(comPort.open("/dev/fake2", settings));
    // The fixture's device was let go before the new open was tried, so it is gone although that
    // open failed.
    EXPECT_EQ(fake.restored, 1);
    // open() set the last attempt to now, so no time has passed and device() makes no attempt.
    EXPECT_EQ(comPort.device(), nullptr);
    EXPECT_EQ(fake.openedPaths.size(), 2U) << "not tried again before the next tick";
    fake.now += 1s;
    // This attempt fails as well and leaves the port wanted, so a later tick can still succeed.
    EXPECT_EQ(comPort.device(), nullptr);
    EXPECT_EQ(fake.openedPaths.size(), 3U);
    fake.opensSucceed = true;
    fake.now += 1s;
    EXPECT_NE(comPort.device(), nullptr);
    EXPECT_EQ(fake.openedPaths.back(), "/dev/fake2");
}

// A name too long for the library's texts would be cut, and the cut name
// could be another device's: it is refused, and never tried.
TEST_F(ConnectionTest, ANameTooLongToKeepIsRefusedNotCut)
{
    // Five bytes more than a Text holds, so join() cuts it and cut() tells so.
    const port::Text tooLong = port::join("/dev/", std::string(port::Text::capacity, 'x'));
    ASSERT_TRUE(tooLong.cut());
    EXPECT_FALSE(comPort.open(tooLong, settings));
    fake.now += 1s;
    // Null although an adapter is at the path and the second has passed: open() forgot the wanted
    // port before it returned.
    EXPECT_EQ(comPort.device(), nullptr);
    EXPECT_EQ(fake.openedPaths.size(), 1U) << "only the fixture's own port was opened";
    const port::Text told = comPort.statusText();
    EXPECT_TRUE(told.view().starts_with("COM1 (/dev/xxx")) << told;
    // open() keeps at most 64 bytes of the name and adds "...", so the text stays short however
    // long the name was.
    EXPECT_LT(told.size(), 200U) << "the name is shown by its start";
    EXPECT_TRUE(told.view().ends_with(": cannot open: the name is longer than 1023 bytes")) << told;
}

TEST_F(ConnectionTest, ADeviceThatAppearsAfterOpenIsTakenUnlessItIsAPseudoTerminal)
{
    // adapterB is not the adapter the fixture opened. It is taken all the same, because the open
    // below finds nothing and leaves the port bound to nothing.
    for (const auto& late : {adapterB, ptyOne}) {
        SCOPED_TRACE(late.instance);
        fake.atPath.reset();
        EXPECT_FALSE(comPort.open("/dev/fake2", settings));
        EXPECT_EQ(fake.expected.back(), std::nullopt) << "nothing was found to expect";
        fake.atPath = late;
        fake.now += 1s;
        EXPECT_EQ(comPort.device() != nullptr, !late.pseudoTerminal);
        // A second tick shows that both answers last: the adapter stays open, and the pty, which
        // only gets Verdict::Wait, is still not taken.
        fake.now += 1s;
        EXPECT_EQ(comPort.device() != nullptr, !late.pseudoTerminal);
    }
}

TEST_F(ConnectionTest, APseudoTerminalHeldByAnotherProgramAtOpenIsTakenWhenLetGo)
{
    fake.atPath = ptyOne;
    fake.opensSucceed = false;
    // identify() ran before the open failed, so the port is bound to ptyOne although it never had
    // it open. That binding is what lets the same pty be taken later.
    EXPECT_FALSE(comPort.open("/dev/pts/3", settings));
    fake.now += 1s;
    // An attempt was made and failed with `busy`, which leaves the port wanted and bound.
    EXPECT_EQ(comPort.device(), nullptr);
    fake.opensSucceed = true;
    fake.now += 1s;
    EXPECT_NE(comPort.device(), nullptr);

    fake.opensSucceed = false;
    EXPECT_FALSE(comPort.open("/dev/pts/3", settings));
    fake.atPath = ptyTwo;  // its holder closed it and another program has the number
    // The open itself would now succeed, so only judge() keeps ptyTwo from being taken.
    fake.opensSucceed = true;
    // The count before the ticks. The first tick ends in Verdict::GiveUp and the later ones find
    // no wanted port, so it must not grow.
    const std::size_t opens = fake.openedPaths.size();
    expectNoDeviceFor(3);
    EXPECT_EQ(fake.openedPaths.size(), opens);
}

TEST_F(ConnectionTest, TracesEachFailedRequestAsOneLine)
{
    setTracing(true);
    testing::internal::CaptureStderr();
    comPort.failed(port::Output::DTR, true, port::Error{refused});
    comPort.failed(port::Output::TXD, false, port::Error{refused});
    // The device goes with this failure, yet its line still names path and request: failed()
    // copies both before it lets go.
    comPort.failed(port::Input::RI, port::Error{gone});
    comPort.failed(port::Input::CTS, port::Error{gone});  // no device by now: nothing to say
    port::traceFailure({}, "no device, no reason");
    fake.atPath = adapterB;
    fake.now += 1s;
    // Called for its trace line only: adapterB at a plain path is not the port's own, so nothing
    // is opened.
    comPort.device();
    // Control characters in both the device and the step, each of which must come out as an escape
    // so that the trace stays one line.
    port::traceFailure("/dev/a\nb\x1b[2J", "open\r", missing);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Port: /dev/fake1: DTR on (SET): reason 25\n"
              "Port: /dev/fake1: TXD off (CLEAR): reason 25\n"
              "Port: /dev/fake1: RI (GET): reason 5\n"
              "Port: no device, no reason\n"
              "Port: /dev/fake1: not taken: another device than the port's own\n"
              "Port: /dev/a\\nb\\x1b[2J: open\\r: reason 2\n");
    setTracing(false);
}

TEST(Repeats, ALineIsWrittenOnceWhileTheConditionLastsAndCountedWhenItEnds)
{
    fake.now = Clock::time_point{} + 100s;
    // Its own object on the test's clock, apart from the one that traceFailure() uses, so the
    // seconds can be foretold.
    port::Repeats repeats(fakeNow);
    std::vector<std::string> written;
    const auto trace = [&](const std::string& line) {
        if (repeats.first(line)) written.push_back(line);
    };
    trace("once");
    // "each tick" comes 37 times and "now and then" at ticks 0, 10, 20 and 30, so 4 times. Both
    // are first seen at 100 s and ended at 137 s, which gives 37 s for each.
    for (int tick = 0; tick < 37; ++tick) {
        trace("each tick");
        if (tick % 10 == 0) trace("now and then");
        fake.now += 1s;
    }
    EXPECT_EQ(written, (std::vector<std::string>{"once", "each tick", "now and then"}));
    const auto ended = [&] {
        const auto lines = repeats.end();
        return std::vector<std::string>(lines.begin(), lines.end());
    };
    // "once" is missing because a line that came a single time gets no count.
    EXPECT_EQ(ended(), (std::vector<std::string>{"each tick (failed 37 times in 37 s)",
                                                 "now and then (failed 4 times in 37 s)"}));
    EXPECT_TRUE(repeats.first("each tick")) << "a new condition writes it again";
    // Besides checking that a single line gives nothing, this end() empties the list, so the loop
    // below fills it from zero.
    EXPECT_EQ(ended(), std::vector<std::string>{}) << "nothing repeated";

    for (std::size_t n = 0; n <= port::Repeats::limit; ++n) EXPECT_TRUE(repeats.first("line " + std::to_string(n)));
    EXPECT_TRUE(repeats.first("line 0")) << "the oldest was let go";
    EXPECT_FALSE(repeats.first("line " + std::to_string(port::Repeats::limit)));
}

TEST_F(ConnectionTest, AFailureAtEveryTickIsTracedOnceAndCountedWhenTheDeviceIsBack)
{
    setTracing(true);
    testing::internal::CaptureStderr();
    // Writes the CTS line under Vanished. The first tick below changes the condition to NoDevice,
    // which ends that line; it came once, so no count follows.
    vanish();
    fake.atPath.reset();
    // Five attempts with the same failure under the same condition: the first writes the line, the
    // other four only raise its count.
    expectNoDeviceFor(5);
    fake.atPath = adapterA;
    fake.now += 1s;
    // Taking the device sets the condition to Open, and that change writes the count.
    EXPECT_NE(comPort.device(), nullptr);
    // The seconds are the trace's own clock's, not the test's (the Repeats
    // test has them): no time passes on it here.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Port: /dev/fake1: CTS (GET): reason 5\n"
              "Port: /dev/fake1: no device: reason 2\n"
              "Port: /dev/fake1: no device: reason 2 (failed 5 times in 0 s)\n");
    setTracing(false);
}

// The texts that the tests on devices do not reach: COMn's own device
// missing, another adapter at the path, a device that went, and the steps
// of a remote port.
TEST(Describe, SaysWhatTheUserMeetsAndWhatToDo)
{
    const port::Settings settings{1, 1200, port::Parity::None, 8, 1};
    // `own` has nothing that named it, as for COMn's own device, and `url` was named by PORT_COM1.
    // The two rows that advise setting PORT_COM1 are both of `own`.
    const port::PortName own{1, "/dev/fake1", {}};
    const port::PortName url{1, "rfc2217://bench-pi:2217", "PORT_COM1"};
    using port::Condition;
    const struct {
        port::PortName port;
        port::Status status;
        const char* expected;
    } cases[] = {
        {own, {Condition::NoDevice, missing},
         "COM1 (/dev/fake1): no such device. Name your port with PORT_COM1, e.g. PORT_COM1=/dev/fakeUSB0"},
        {own, {Condition::NotSerialPort, 0, "the system console"},
         "COM1 (/dev/fake1): not a serial port but the system console. Name your port with PORT_COM1, e.g. "
         "PORT_COM1=/dev/fakeUSB0"},
        {own, {Condition::OtherDevice},
         "COM1 (/dev/fake1): another device than the port's own is there now, and is not taken. Restart the "
         "program to use what is there now"},
        {own, {Condition::Vanished, gone},
         "COM1 (/dev/fake1): the device has gone (reason 5). It is taken again when it is back"},
        {own, {Condition::LinesRefused, busy},
         "COM1 is /dev/fake1, 1200 baud, 8N1, but its lines cannot be read: reason 16"},
        {own, {Condition::InUse, 0, "minicom (PID 4242)"}, "COM1 (/dev/fake1): in use by minicom (PID 4242)"},
        {url, {Condition::LookingUp, 0, "bench-pi"}, "COM1 (rfc2217://bench-pi:2217): looking up bench-pi"},
        {url, {Condition::Connecting}, "COM1 (rfc2217://bench-pi:2217): connecting"},
        {url, {Condition::CannotConnect, 0, "no answer within 3 s"},
         "COM1 (rfc2217://bench-pi:2217): cannot connect: no answer within 3 s; trying again"},
        {url, {Condition::Negotiating},
         "COM1 (rfc2217://bench-pi:2217): connected, agreeing on the Com Port option (RFC 2217)"},
        {url, {Condition::WaitingForLines},
         "COM1 is rfc2217://bench-pi:2217, 1200 baud, 8N1; the server has not told the lines' state yet"},
        {url, {Condition::Lost, 0, "no answer for 4 s"},
         "COM1 (rfc2217://bench-pi:2217): connection lost: no answer for 4 s; reconnecting"},
    };
    // Error codes show as "reason 5" or "reason 16", which is how the fake reason() words them.
    for (const auto& c : cases) EXPECT_EQ(port::conditionText(c.port, settings, c.status), c.expected);
}

// An empty value removes the variable on Windows but leaves it set and empty elsewhere. The test
// below expects the platform's own device in both cases.
void setVariable(const char* name, const char* value)
{
#ifdef _WIN32
    _putenv_s(name, value);  // "" removes it
#else
    setenv(name, value, 1);
#endif
}

TEST(DevicePath, IsWhatPortComNNamesElseThePlatformsOwn)
{
    // Cleared first, so that values from the user's environment do not decide the result.
    setVariable("PORT_COM1", "");
    setVariable("PORT_COM12", "");
    EXPECT_EQ(port::portDevice(1).path, "/dev/fake1");
    EXPECT_EQ(port::portDevice(12).path, "/dev/fake12");
    // Both variables are set, and one name begins with the other, so reading COM1's for port 12 or
    // the reverse would show.
    setVariable("PORT_COM12", "/dev/serial/by-id/usb-adapter");
    setVariable("PORT_COM1", "COM7");
    // "named:" comes from the fake namedDevice(): a device name goes through the platform.
    EXPECT_EQ(port::portDevice(1).path, "named:COM7");
    EXPECT_EQ(port::portDevice(12).path, "named:/dev/serial/by-id/usb-adapter");
    setVariable("PORT_COM1", "rfc2217://bench-pi.local:2217");
    // A URL comes back as it was written, without the "named:" that the platform would add.
    EXPECT_EQ(port::portDevice(1).path, "rfc2217://bench-pi.local:2217");
    // The environment outlives the test, so both are emptied for whatever runs next in this
    // process.
    setVariable("PORT_COM1", "");
    setVariable("PORT_COM12", "");
}

TEST(EscapeControls, WritesEachControlCharacterAsAnEscapeAndNothingElse)
{
    const struct {
        // A std::string, because one row holds a NUL byte: its length, 4, is given, where a C
        // string would end at once.
        std::string text;
        std::string expected;
    } cases[] = {
        {"/dev/ttyUSB0", "/dev/ttyUSB0"},
        {"a\nb", "a\\nb"},
        {"\r\t", "\\r\\t"},
        {"\x1b[31m", "\\x1b[31m"},
        {std::string("\0\x01\x1f\x7f", 4), "\\x00\\x01\\x1f\\x7f"},
        {"\\\\.\\COM1", "\\\\.\\COM1"},
        {"caf\xc3\xa9 \x80", "caf\xc3\xa9 \x80"},
        {"\xc2\x9b" "2J \xc2\xa0", "\\xc2\\x9b" "2J \xc2\xa0"},  // CSI as a C1 control; a no-break space kept
        {"", ""},
    };
    // A failure prints the escaped form, since the raw text could send control sequences to the
    // terminal.
    for (const auto& c : cases) EXPECT_EQ(port::escapeControls(c.text), c.expected) << c.expected;
}

}  // namespace
