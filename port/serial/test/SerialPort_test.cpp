// The serial Port library on pseudo-terminals: what the far side sees, the
// port held exclusively, termios given back, a pty's missing modem lines,
// and a device that vanishes and comes back.
#include "Subprocess.h"
#include "TestSupport.h"

#include <Port.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

namespace {

using namespace std::chrono_literals;
using serialtest::openCom;
using serialtest::Pty;
using Clock = std::chrono::steady_clock;

class SerialPort : public testing::Test {
protected:
    // Runs for a fresh fixture before each test, so every test has its own pty as COM1 and a known
    // state to compare with.
    void SetUp() override
    {
        // The environment outlives a fixture: a test that leaves the variable set, as
        // ReopeningIsTriedAtMostOnceASecond does, would otherwise turn tracing on for the tests
        // after it.
        unsetenv("PORT_TRACE");
        usePath(pty.path());
        // Far from the settings that OPENCOM asks for, so that every change shows.
        termios cooked = pty.farSide();
        cfsetispeed(&cooked, B9600);
        cfsetospeed(&cooked, B9600);
        cooked.c_cflag |= CSTOPB | CRTSCTS;
        cooked.c_lflag |= ICANON | ECHO | ISIG | IEXTEN;
        cooked.c_iflag |= IXON | IXOFF | ICRNL;
        cooked.c_oflag |= OPOST;
        pty.setFarSide(cooked);
        // Read back rather than copied from `cooked`, because a pty does not keep every flag as
        // asked. Comparisons after a close need what it really held.
        original = pty.farSide();
    }

    // Also runs when an ASSERT ends a test early. It comes before `pty` is destroyed, so the port
    // is closed while its far side still exists.
    void TearDown() override { CLOSECOM(); }

    static void usePath(const std::string& path) { setenv("PORT_COM1", path.c_str(), 1); }

    // 2 is the answer for a line whose state cannot be told, distinct from 0 and 1.
    static void expectInputsUnknown()
    {
        EXPECT_EQ(CTS(), 2);
        EXPECT_EQ(DSR(), 2);
        EXPECT_EQ(DCD(), 2);
        EXPECT_EQ(RI(), 2);
    }

    // On first, then off, so that a break begun by TXD(1) is ended again. The outputs give no
    // result: a test sees their effect only in what it checks afterwards.
    static void driveOutputs()
    {
        for (const int16_t on : {int16_t{1}, int16_t{0}}) {
            DTR(on);
            RTS(on);
            TXD(on);
        }
    }

    Pty pty;
    termios original{};
};

struct LineSettings {
    const char* text;
    speed_t speed;
    bool twoStopBits;
};

// GoogleTest finds this by argument-dependent lookup and names the case by its settings text.
// Without it a failure would print the struct's raw bytes.
void PrintTo(const LineSettings& s, std::ostream* out) { *out << s.text; }

class SerialPortSettings : public SerialPort, public testing::WithParamInterface<LineSettings> {};

TEST_P(SerialPortSettings, FarSideSeesRawModeAtTheSpeedAndStopBitsUntilClosed)
{
    ASSERT_EQ(openCom(GetParam().text), 1);
    // The master reads the slave's termios, so the settings show without a second open of the held
    // device.
    const termios seen = pty.farSide();
    EXPECT_EQ(cfgetospeed(&seen), GetParam().speed);
    EXPECT_EQ(cfgetispeed(&seen), GetParam().speed);
    EXPECT_EQ((seen.c_cflag & CSTOPB) != 0, GetParam().twoStopBits);
    EXPECT_EQ(seen.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));  // a pty shows no other size
    EXPECT_EQ(seen.c_cflag & (CREAD | CLOCAL), static_cast<tcflag_t>(CREAD | CLOCAL));
    EXPECT_EQ(seen.c_cflag & CRTSCTS, 0u);
    EXPECT_EQ(seen.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(seen.c_iflag & (IXON | IXOFF | ICRNL), 0u);
    EXPECT_EQ(seen.c_oflag & OPOST, 0u);

    CLOSECOM();
    EXPECT_TRUE(serialtest::sameTermios(pty.farSide(), original));
}

// The second case has lower-case letters and is the only one with two stop bits. Parity and data
// bits vary only to show that OPENCOM accepts them; the test does not compare them.
INSTANTIATE_TEST_SUITE_P(Lines, SerialPortSettings, testing::Values(
    LineSettings{"COM1,1200,N,8,1", B1200, false},
    LineSettings{"com1,115200,e,7,2", B115200, true},
    LineSettings{"COM1,110,S,5,1", B110, false}));

TEST_F(SerialPort, ComTwoIsTheDeviceThatPortCom2Names)
{
    // COM1 now leads nowhere, so the open can succeed only through PORT_COM2.
    usePath("/nonexistent/com1");
    setenv("PORT_COM2", pty.path().c_str(), 1);
    EXPECT_EQ(openCom("COM2,1200,N,8,1"), 1);
    EXPECT_EQ(pty.farSpeed(), B1200);
    // SetUp sets only PORT_COM1 afresh, so this variable would stay behind and name a pty that is
    // gone.
    unsetenv("PORT_COM2");
}

// If the second open saved the termios before the first port was closed, it would save the raw
// 1200 baud settings, and the last CLOSECOM would give those back instead of `original`.
TEST_F(SerialPort, OpeningAgainClosesTheOldPortFirstSoCloseRestoresTheOriginal)
{
    ASSERT_EQ(openCom("COM1,1200,N,8,1"), 1);
    ASSERT_EQ(openCom("COM1,19200,N,8,1"), 1);
    const termios seen = pty.farSide();
    EXPECT_EQ(cfgetospeed(&seen), B19200);
    CLOSECOM();
    EXPECT_TRUE(serialtest::sameTermios(pty.farSide(), original));
}

// The first malformed text meets a port open at 1200 baud and must close it; the later ones meet
// none. The helper's open then proves from another process that nothing is still held.
TEST_F(SerialPort, MalformedSettingsGiveZeroAndLeaveNoPortOpen)
{
    ASSERT_EQ(openCom("COM1,1200,N,8,1"), 1);
    for (const char* text : {"COM1,1200,N,8", "COM1,1200,N,9,1", "COM1,1201,N,8,1", "", "COM0,1200,N,8,1"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(openCom(text), 0);
        EXPECT_TRUE(serialtest::sameTermios(pty.farSide(), original));
        serialtest::OpenHelper other("COM1,1200,N,8,1");
        EXPECT_EQ(other.opened(), 1) << "the port was left held";
    }
    // Calls OPENCOM itself, since openCom would first hand the null to the settings parser.
    EXPECT_EQ(OPENCOM(nullptr), 0);
}

TEST_F(SerialPort, AnotherProgramGetsZeroWhileThePortIsHeld)
{
    ASSERT_EQ(openCom("COM1,1200,N,8,1"), 1);
    {
        serialtest::OpenHelper other("COM1,1200,N,8,1");
        EXPECT_EQ(other.opened(), 0);
    }
    // A refused open that put back the 9600 baud from SetUp would show here.
    EXPECT_EQ(pty.farSpeed(), B1200) << "the refused open changed the port";
    CLOSECOM();
    // The same request now succeeds, which shows that the hold alone caused the refusal.
    serialtest::OpenHelper other("COM1,1200,N,8,1");
    EXPECT_EQ(other.opened(), 1);
}

// The helper returns from main without CLOSECOM, so the settings must come back through the end of
// the process itself. Its exit status 0 tells a normal return from the 64 for wrong arguments.
TEST_F(SerialPort, AProgramThatEndsWithoutClosingGivesTheSettingsBack)
{
    serialtest::OpenHelper holder("COM1,1200,N,8,1");
    ASSERT_EQ(holder.opened(), 1);
    const termios seen = pty.farSide();
    EXPECT_EQ(cfgetospeed(&seen), B1200);
    EXPECT_EQ(openCom("COM1,1200,N,8,1"), 0);
    EXPECT_EQ(holder.finish(), 0);
    EXPECT_TRUE(serialtest::sameTermios(pty.farSide(), original));
}

TEST_F(SerialPort, RefusesWhatIsNotASerialDevice)
{
    // The process id keeps test programs that run side by side off each other's file.
    const auto file = std::filesystem::temp_directory_path() / ("vorlan-not-a-port-" + std::to_string(getpid()));
    std::ofstream(file) << "keep me";
    const std::string missing = file.string() + "-missing";
    // A regular file, a missing name, a character device that is no terminal, and a folder:
    // safeForTests lets all four through, so the refusal is OPENCOM's own.
    for (const std::string& path : {file.string(), missing, std::string("/dev/null"), std::string("/tmp")}) {
        SCOPED_TRACE(path);
        usePath(path);
        EXPECT_EQ(openCom("COM1,1200,N,8,1"), 0);
        expectInputsUnknown();
        driveOutputs();
    }
    // With LOCK_NB, flock fails at once instead of waiting if another open description still holds
    // a lock on the file.
    const int fd = open(file.c_str(), O_RDONLY);
    EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0) << "the file was left locked";
    close(fd);
    // Unchanged text shows that neither the open nor the outputs driven after it wrote to the file
    // or truncated it.
    std::stringstream content;
    content << std::ifstream(file).rdbuf();
    EXPECT_EQ(content.str(), "keep me");
    std::filesystem::remove(file);
}

TEST_F(SerialPort, WithNoPortOpenInputsAreUnknownAndEverythingIsHarmless)
{
    CLOSECOM();
    expectInputsUnknown();
    driveOutputs();
    ASSERT_EQ(openCom("COM1,1200,N,8,1"), 1);
    // The second close finds nothing open. It must not fail or touch the termios that the first
    // gave back.
    CLOSECOM();
    CLOSECOM();
    expectInputsUnknown();
    driveOutputs();
    EXPECT_TRUE(serialtest::sameTermios(pty.farSide(), original));
}

TEST_F(SerialPort, APtyHasNoModemLinesSoInputsAreUnknown)
{
    ASSERT_EQ(openCom("COM1,1200,N,8,1"), 1);
    expectInputsUnknown();
    driveOutputs();
    // Refused requests leave the port open and in use.
    EXPECT_EQ(pty.farSpeed(), B1200);
    // The refusal shows that the port is still held after the failed modem requests.
    serialtest::OpenHelper other("COM1,1200,N,8,1");
    EXPECT_EQ(other.opened(), 0);
}

TEST_F(SerialPort, TraceWritesOneLinePerFailureAndNothingForSuccess)
{
    setenv("PORT_TRACE", "1", 1);
    testing::internal::CaptureStderr();
    ASSERT_EQ(openCom("COM1,1200,N,8,1"), 1);
    TXD(1);  // a pty takes a break
    TXD(0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    testing::internal::CaptureStderr();
    EXPECT_EQ(CTS(), 2);
    DTR(1);
    // DTR returns nothing, so this line is the only sign that it failed. The text is compared
    // whole, including the system's message for ENOTTY.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Port: " + pty.path() + ": CTS (TIOCMGET): Inappropriate ioctl for device\n"
              "Port: " + pty.path() + ": DTR on (TIOCMBIS): Inappropriate ioctl for device\n");

    testing::internal::CaptureStderr();
    usePath("/nonexistent/tty");
    EXPECT_EQ(openCom("COM1,1200,N,8,1"), 0);
    EXPECT_EQ(openCom("COM1,1200,N,8"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Port: /nonexistent/tty: open: No such file or directory\n"
              "Port: OPENCOM: settings not of the form COMn,baud,parity,data,stop: \"COM1,1200,N,8\"\n");

    // Tracing has already been on in this process, so this passes only if the variable's removal
    // takes effect at once.
    unsetenv("PORT_TRACE");
    testing::internal::CaptureStderr();
    EXPECT_EQ(openCom("COM1,1200,N,8"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// Puts a symbolic link between PORT_COM1 and the pty. The path that the library knows stays the
// same while the device behind it goes away or is exchanged.
class Unplug : public SerialPort {
protected:
    void SetUp() override
    {
        SerialPort::SetUp();
        link = std::filesystem::temp_directory_path() / ("vorlan-com1-" + std::to_string(getpid()));
        // create_symlink throws if the name exists, so a link left by an earlier run with the same
        // process id must go first.
        std::filesystem::remove(link);
        std::filesystem::create_symlink(pty.path(), link);
        usePath(link.string());
        ASSERT_EQ(openCom("COM1,1200,N,8,1"), 1);
    }

    void TearDown() override
    {
        // Closes the port before its name is removed.
        SerialPort::TearDown();
        std::filesystem::remove(link);
    }

    // The device goes, and so does its name, as udev removes the node of an
    // unplugged adapter; a new pty may take the old one's number meanwhile.
    void unplug()
    {
        pty.hangUp();
        std::filesystem::remove(link);
    }

    // Points the link at another device in one step, as udev would.
    void repoint(const std::string& path) const
    {
        // A link cannot be created over an existing name, so it is made under a second name and
        // renamed. Both are in one folder, which keeps the rename atomic.
        const auto fresh = link.string() + ".new";
        std::filesystem::remove(fresh);
        std::filesystem::create_symlink(path, fresh);
        std::filesystem::rename(fresh, link);
    }

    std::filesystem::path link;
};

TEST_F(Unplug, AVanishedDeviceReadsUnknownAndOutputsDoNothing)
{
    unplug();
    // Repeated so that calls after the one that first meets the hang-up are covered too.
    for (int tick = 0; tick < 3; ++tick) {
        expectInputsUnknown();
        driveOutputs();
    }
}

TEST_F(Unplug, ADeviceBackAtThePathIsPickedUpWithinAboutASecond)
{
    unplug();
    // Lets the library meet the loss before a replacement exists.
    EXPECT_EQ(CTS(), 2);
    Pty replacement;
    termios fresh = replacement.farSide();
    // Starting at 9600 means that 1200 on the far side can come only from the library's reopening.
    cfsetispeed(&fresh, B9600);
    cfsetospeed(&fresh, B9600);
    replacement.setFarSide(fresh);
    fresh = replacement.farSide();
    repoint(replacement.path());

    const auto start = Clock::now();
    std::optional<Clock::duration> pickedUp;
    // Nothing here calls openCom again: the CTS calls alone must bring the reopening about. CTS
    // stays 2 even afterwards, as a pty has no modem lines, so the far side's speed is the sign to
    // watch.
    while (!pickedUp && Clock::now() - start < 3s) {
        EXPECT_EQ(CTS(), 2);
        if (replacement.farSpeed() == B1200) pickedUp = Clock::now() - start;
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(pickedUp) << "the new device was not opened";
    // One second between tries, plus half a second of slack. The loop's longer limit lets a late
    // reopening be told from none.
    EXPECT_LT(*pickedUp, 1500ms);
    serialtest::OpenHelper other("COM1,1200,N,8,1");
    EXPECT_EQ(other.opened(), 0) << "the reopened device is not held exclusively";
    // The replacement must get back its own settings, not those saved from the first device.
    CLOSECOM();
    EXPECT_TRUE(serialtest::sameTermios(replacement.farSide(), fresh));
}

TEST_F(Unplug, ReopeningIsTriedAtMostOnceASecond)
{
    unplug();
    setenv("PORT_TRACE", "1", 1);
    testing::internal::CaptureStderr();
    const auto start = Clock::now();
    while (Clock::now() - start < 2500ms) {
        CTS();
        DTR(1);
        std::this_thread::sleep_for(1ms);
    }
    // CTS and DTR may trace failures of their own, so only lines about an open are counted. With a
    // try each second, 2500 ms holds three tries at 0, 1000 and 2000 ms, or two if the first comes
    // at 600 ms. A try on every call would give far more.
    std::istringstream lines(testing::internal::GetCapturedStderr());
    int attempts = 0;
    for (std::string line; std::getline(lines, line);)
        if (line.find(": open: ") != std::string::npos) ++attempts;
    EXPECT_GE(attempts, 2);
    EXPECT_LE(attempts, 3);
}

}  // namespace
