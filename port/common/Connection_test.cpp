// The connection over a fake device and a clock the test moves: when a
// vanished device is opened again, what it is opened with, and what is let
// go and restored.
#include "Connection.h"

#include "Trace.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using port::Clock;
using port::ErrorCode;

constexpr ErrorCode refused = 25;
// The one code for which the fake vanished() answers true, so only this one makes failed() let the
// device go.
constexpr ErrorCode gone = 5;

// What the fake system has seen.
struct FakeSystem {
    bool opensSucceed = true;
    std::vector<std::string> openedPaths;
    std::vector<unsigned> openedBauds;
    int devicesOpen = 0;
    // Taken as open() is entered, before a new device is made: 0 means that the old one was
    // already destroyed.
    int devicesOpenAtLastOpen = 0;
    int restored = 0;
    int abandoned = 0;
    Clock::time_point now{};
};

// The platform functions below are free functions, so they and the tests share their state through
// this one object. SetUp() resets it.
FakeSystem fake;

Clock::time_point fakeNow() { return fake.now; }

// tracing() reads the variable at each call, so a change takes effect at once. On Windows an empty
// value removes the variable.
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

class FakeDevice final : public port::Device {
public:
    FakeDevice() { ++fake.devicesOpen; }
    // An abandoned device does not count as restored, which lets the tests tell the two ways of
    // letting go apart. devicesOpen falls either way.
    ~FakeDevice() override
    {
        if (!abandoned_) ++fake.restored;
        --fake.devicesOpen;
    }
    FakeDevice(const FakeDevice&) = delete;
    FakeDevice& operator=(const FakeDevice&) = delete;

    ErrorCode drive(port::Output, bool) override { return 0; }
    ErrorCode read(port::Input, bool& on) override
    {
        on = true;
        return 0;
    }
    // Only marks the device; devicesOpen falls when the connection destroys it afterwards.
    void abandon() override
    {
        abandoned_ = true;
        ++fake.abandoned;
    }

private:
    bool abandoned_ = false;
};

}  // namespace

namespace port::platform {

std::string devicePath(unsigned number) { return "/dev/fake" + std::to_string(number); }

std::unique_ptr<Device> open(const std::string& path, const Settings& settings)
{
    // Recorded before the open can fail, so that refused attempts are counted too.
    fake.openedPaths.push_back(path);
    fake.openedBauds.push_back(settings.baud);
    fake.devicesOpenAtLastOpen = fake.devicesOpen;
    if (!fake.opensSucceed) return nullptr;
    return std::make_unique<FakeDevice>();
}

bool vanished(ErrorCode error) { return error == gone; }
std::string reason(ErrorCode error) { return "reason " + std::to_string(error); }
const char* request(Output, bool on) { return on ? "SET" : "CLEAR"; }
const char* request(Input) { return "GET"; }

}  // namespace port::platform

namespace {

const port::Settings settings{1, 1200, port::Parity::None, 8, 1};

TEST(MayReopen, OnceASecondHasPassedSinceTheLastAttempt)
{
    const Clock::time_point last = Clock::time_point{} + 10s;
    const struct {
        Clock::duration since;
        bool expected;
    } cases[] = {{0ms, false}, {1ms, false}, {999ms, false}, {1000ms, true}, {1001ms, true}, {1h, true}};
    for (const auto& c : cases) EXPECT_EQ(port::mayReopen(last + c.since, last), c.expected) << c.since.count();
}

class ConnectionTest : public testing::Test {
protected:
    void SetUp() override
    {
        setTracing(false);
        // The fixture's connection is destroyed after the test body and still changes the counts
        // then; a new FakeSystem drops what the test before left.
        fake = FakeSystem{};
        fake.now = Clock::time_point{} + 100s;
        ASSERT_TRUE(connection.open("/dev/fake1", settings));
    }

    // The device has to be there first, because failed() ignores an error when none is held. The
    // clock stands still meanwhile, so the wait for the next attempt starts at the present
    // fake.now.
    void vanish()
    {
        ASSERT_NE(connection.device(), nullptr);
        connection.failed(port::Input::CTS, gone);
    }

    port::Connection connection{fakeNow};
};

TEST_F(ConnectionTest, ARefusedRequestKeepsTheDevice)
{
    port::Device* device = connection.device();
    connection.failed(port::Input::CTS, refused);
    connection.failed(port::Output::DTR, true, refused);
    EXPECT_EQ(connection.device(), device);
    EXPECT_EQ(fake.abandoned, 0);
    // The pointer alone could match a new device at the same address; a single open shows that it
    // is the same one.
    EXPECT_EQ(fake.openedPaths.size(), 1U);
}

TEST_F(ConnectionTest, AVanishedDeviceIsLetGoAndOpenedAgainASecondLaterWithTheSameSettings)
{
    vanish();
    EXPECT_EQ(fake.abandoned, 1);
    EXPECT_EQ(fake.restored, 0) << "a vanished device has nothing to restore";
    EXPECT_EQ(fake.devicesOpen, 0);
    fake.now += 999ms;
    EXPECT_EQ(connection.device(), nullptr);
    EXPECT_EQ(fake.openedPaths.size(), 1U);

    fake.now += 1ms;
    EXPECT_NE(connection.device(), nullptr);
    ASSERT_EQ(fake.openedPaths.size(), 2U);
    EXPECT_EQ(fake.openedPaths[1], "/dev/fake1");
    EXPECT_EQ(fake.openedBauds[1], 1200U);
    EXPECT_NE(connection.device(), nullptr);
    EXPECT_EQ(fake.openedPaths.size(), 2U) << "an open device is not opened again";
}

TEST_F(ConnectionTest, WhileTheDeviceStaysAwayOpeningIsTriedOnceASecond)
{
    vanish();
    // Set only now, since the open in SetUp() has to succeed.
    fake.opensSucceed = false;
    // The clock moves after each check, so device() is asked at 0 to 3499 ms after the vanishing.
    for (int step = 0; step < 3500; ++step) {
        EXPECT_EQ(connection.device(), nullptr);
        fake.now += 1ms;
    }
    EXPECT_EQ(fake.openedPaths.size(), 1U + 3U);

    fake.opensSucceed = true;
    fake.now += 1s;
    EXPECT_NE(connection.device(), nullptr);
}

TEST_F(ConnectionTest, CloseRestoresAndForgetsTheDevice)
{
    connection.close();
    EXPECT_EQ(fake.restored, 1);
    EXPECT_EQ(fake.devicesOpen, 0);
    fake.now += 10s;
    EXPECT_EQ(connection.device(), nullptr);

    ASSERT_TRUE(connection.open("/dev/fake1", settings));
    // Here close() finds no device, only the path and settings kept for trying again, and has to
    // forget those too.
    vanish();
    connection.close();
    fake.now += 10s;
    EXPECT_EQ(connection.device(), nullptr) << "a closed port is not opened again";
    // One open in SetUp() and one above; the calls of device() after each close add none.
    EXPECT_EQ(fake.openedPaths.size(), 2U);
}

TEST_F(ConnectionTest, OpeningAgainLetsGoOfTheOldDeviceFirst)
{
    ASSERT_TRUE(connection.open("/dev/fake2", settings));
    // open() begins with close(), so the fake sees no device left when it is asked for the second
    // one.
    EXPECT_EQ(fake.devicesOpenAtLastOpen, 0);
    EXPECT_EQ(fake.restored, 1);
}

TEST_F(ConnectionTest, AFailedOpenKeepsNothing)
{
    fake.opensSucceed = false;
    EXPECT_FALSE(connection.open("/dev/fake2", settings));
    // The old device is let go before the new open is tried, so it is restored even though that
    // open fails.
    EXPECT_EQ(fake.restored, 1);
    fake.now += 10s;
    EXPECT_EQ(connection.device(), nullptr);
    EXPECT_EQ(fake.openedPaths.size(), 2U);
}

TEST_F(ConnectionTest, TracesEachFailedRequestAsOneLine)
{
    setTracing(true);
    testing::internal::CaptureStderr();
    connection.failed(port::Output::DTR, true, refused);
    connection.failed(port::Output::TXD, false, refused);
    // failed() traces before it lets the device go, so this line still appears, and the next call
    // finds no device.
    connection.failed(port::Input::RI, gone);
    connection.failed(port::Input::CTS, gone);  // no device by now: nothing to say
    // The empty device leaves out its part of the line, and the default error of 0 leaves out the
    // reason.
    port::traceFailure({}, "no device, no reason");
    // The list of repeats lasts for the whole process, so a line that an earlier test had traced
    // would be held back here.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Port: /dev/fake1: DTR on (SET): reason 25\n"
              "Port: /dev/fake1: TXD off (CLEAR): reason 25\n"
              "Port: /dev/fake1: RI (GET): reason 5\n"
              "Port: no device, no reason\n");
    // The environment outlasts the test. An EXPECT that fails above does not return early, so this
    // is still reached.
    setTracing(false);
}

}  // namespace
