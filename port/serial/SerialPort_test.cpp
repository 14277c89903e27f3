// The serial Port library on pseudo-terminals: what the far side sees, the
// port held exclusively, termios given back, a pty's missing modem lines, a
// port waited for while another program holds it, and a pty that vanishes,
// whose path is then another program's.
#include "Subprocess.h"
#include "TestSupport.h"

#include <Port.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using serialtest::openCom;
using serialtest::Pty;
using Clock = std::chrono::steady_clock;

class SerialPort : public testing::Test {
protected:
    void SetUp() override
    {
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
        original = pty.farSide();
    }

    void TearDown() override { CLOSECOM(); }

    static void usePath(const std::string& path) { setenv("PORT_COM1", path.c_str(), 1); }

    static void expectInputsUnknown()
    {
        EXPECT_EQ(CTS(), 2);
        EXPECT_EQ(DSR(), 2);
        EXPECT_EQ(DCD(), 2);
        EXPECT_EQ(RI(), 2);
    }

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

void PrintTo(const LineSettings& s, std::ostream* out) { *out << s.text; }

class SerialPortSettings : public SerialPort, public testing::WithParamInterface<LineSettings> {};

TEST_P(SerialPortSettings, FarSideSeesRawModeAtTheSpeedAndStopBitsUntilClosed)
{
    ASSERT_EQ(openCom(GetParam().text), 1);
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

INSTANTIATE_TEST_SUITE_P(Lines, SerialPortSettings, testing::Values(
    LineSettings{"COM1,1200,N,8,1", B1200, false},
    LineSettings{"com1,115200,e,7,2", B115200, true},
    LineSettings{"COM1,110,S,5,1", B110, false}));

TEST_F(SerialPort, ComTwoIsTheDeviceThatPortCom2Names)
{
    usePath("/nonexistent/com1");
    setenv("PORT_COM2", pty.path().c_str(), 1);
    EXPECT_EQ(openCom("COM2,1200,N,8,1"), 1);
    EXPECT_EQ(pty.farSpeed(), B1200);
    unsetenv("PORT_COM2");
}

TEST_F(SerialPort, OpeningAgainClosesTheOldPortFirstSoCloseRestoresTheOriginal)
{
    ASSERT_EQ(openCom("COM1,1200,N,8,1"), 1);
    ASSERT_EQ(openCom("COM1,19200,N,8,1"), 1);
    const termios seen = pty.farSide();
    EXPECT_EQ(cfgetospeed(&seen), B19200);
    CLOSECOM();
    EXPECT_TRUE(serialtest::sameTermios(pty.farSide(), original));
}

TEST_F(SerialPort, MalformedSettingsGiveZeroAndLeaveNoPortOpen)
{
    ASSERT_EQ(openCom("COM1,1200,N,8,1"), 1);
    for (const char* text : {"COM1,1200,N,8", "COM1,1200,N,9,1", "COM1,1201,N,8,1", "", "COM0,1200,N,8,1"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(openCom(text), 0);
        std::this_thread::sleep_for(600ms);
        EXPECT_EQ(CTS(), 2) << "a malformed settings string was tried again";
        EXPECT_TRUE(serialtest::sameTermios(pty.farSide(), original));
        serialtest::OpenHelper other("COM1,1200,N,8,1");
        EXPECT_EQ(other.opened(), 1) << "the port was left held";
    }
    EXPECT_EQ(OPENCOM(nullptr), 0);
}

TEST_F(SerialPort, AnotherProgramGetsZeroWhileThePortIsHeld)
{
    ASSERT_EQ(openCom("COM1,1200,N,8,1"), 1);
    {
        serialtest::OpenHelper other("COM1,1200,N,8,1");
        EXPECT_EQ(other.opened(), 0);
    }
    EXPECT_EQ(pty.farSpeed(), B1200) << "the refused open changed the port";
    CLOSECOM();
    serialtest::OpenHelper other("COM1,1200,N,8,1");
    EXPECT_EQ(other.opened(), 1);
}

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
    const auto file = std::filesystem::temp_directory_path() / ("vorlan-not-a-port-" + std::to_string(getpid()));
    std::ofstream(file) << "keep me";
    const std::string missing = file.string() + "-missing";
    for (const std::string& path : {file.string(), missing, std::string("/dev/null"), std::string("/tmp")}) {
        SCOPED_TRACE(path);
        usePath(path);
        EXPECT_EQ(openCom("COM1,1200,N,8,1"), 0);
        expectInputsUnknown();
        driveOutputs();
    }
    const int fd = open(file.c_str(), O_RDONLY);
    EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0) << "the file was left locked";
    close(fd);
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
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Port: " + pty.path() + ": CTS (TIOCMGET): Inappropriate ioctl for device\n"
              "Port: " + pty.path() + ": DTR on (TIOCMBIS): Inappropriate ioctl for device\n");

    testing::internal::CaptureStderr();
    usePath("/nonexistent/tty");
    EXPECT_EQ(openCom("COM1,1200,N,8,1"), 0);
    EXPECT_EQ(openCom("COM1,1200,N,8"), 0);
    usePath("/nonexistent/a\nPort: b\x1b[2J");
    EXPECT_EQ(openCom("COM1,1200,N,8,1"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Port: /nonexistent/tty: open: No such file or directory\n"
              "Port: OPENCOM: settings not of the form COMn,baud,parity,data,stop: \"COM1,1200,N,8\"\n"
              "Port: /nonexistent/a\\nPort: b\\x1b[2J: open: No such file or directory\n");

    unsetenv("PORT_TRACE");
    testing::internal::CaptureStderr();
    EXPECT_EQ(openCom("COM1,1200,N,8"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// Calls CTS and DTR as the window's ticks do, every `gap`, for `span`.
void tick(Clock::duration span, Clock::duration gap)
{
    const auto start = Clock::now();
    while (Clock::now() - start < span) {
        EXPECT_EQ(CTS(), 2);
        DTR(1);
        std::this_thread::sleep_for(gap);
    }
}

// The lines of PORT_TRACE that `run` writes.
template <typename Run>
std::vector<std::string> tracedBy(Run run)
{
    setenv("PORT_TRACE", "1", 1);
    testing::internal::CaptureStderr();
    run();
    unsetenv("PORT_TRACE");
    std::istringstream captured(testing::internal::GetCapturedStderr());
    std::vector<std::string> lines;
    for (std::string line; std::getline(captured, line);) lines.push_back(line);
    return lines;
}

TEST_F(SerialPort, AProgramWaitingForAPortThatAnotherHoldsTakesItWhenLetGo)
{
    serialtest::OpenHelper holder("COM1,1200,N,8,1");
    ASSERT_EQ(holder.opened(), 1);
    EXPECT_EQ(openCom("COM1,19200,N,8,1"), 0) << "OPENCOM gives 0 while the port is held";
    tick(1200ms, 50ms);
    EXPECT_EQ(pty.farSpeed(), B1200) << "the waiting program touched the held port";
    ASSERT_EQ(holder.finish(), 0);

    const auto start = Clock::now();
    std::optional<Clock::duration> taken;
    while (!taken && Clock::now() - start < 3s) {
        EXPECT_EQ(CTS(), 2);
        if (pty.farSpeed() == B19200) taken = Clock::now() - start;
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(taken) << "the port was not taken when let go";
    EXPECT_LT(*taken, 1500ms);
    serialtest::OpenHelper other("COM1,1200,N,8,1");
    EXPECT_EQ(other.opened(), 0) << "the port taken late is not held exclusively";
    CLOSECOM();
    EXPECT_TRUE(serialtest::sameTermios(pty.farSide(), original));
}

// A timer that runs a little fast still gets an attempt at each tick, and
// a caller that polls faster gets no more than two a second. Each attempt
// fails alike: the trace writes the failure once, and its count when
// CLOSECOM ends it.
TEST_F(SerialPort, ReopeningIsTriedAtMostTwiceASecondAndOnceEachTick)
{
    usePath("/nonexistent/vorlan-com1");
    const std::string failure = "Port: /nonexistent/vorlan-com1: no device: No such file or directory";
    const auto attempts = [&failure](const std::vector<std::string>& lines) {
        EXPECT_EQ(lines.size(), 3U) << "OPENCOM's line, the failure once, and its count";
        unsigned count = 0;
        for (const std::string& line : lines)
            if (line.starts_with(failure + " (failed ")) count = std::stoul(line.substr(failure.size() + 9));
        return count;
    };
    const auto busy = tracedBy([] {
        EXPECT_EQ(openCom("COM1,1200,N,8,1"), 0);
        tick(2500ms, 1ms);
        CLOSECOM();
    });
    ASSERT_FALSE(busy.empty());
    EXPECT_EQ(busy[1], failure);
    EXPECT_GE(attempts(busy), 4U);
    EXPECT_LE(attempts(busy), 5U);

    const auto early = tracedBy([] {
        EXPECT_EQ(openCom("COM1,1200,N,8,1"), 0);
        for (int n = 0; n < 4; ++n) {
            std::this_thread::sleep_for(950ms);
            tick(1ms, 0ms);
            for (int call = 0; call < 6; ++call) EXPECT_EQ(RI(), 2);
        }
        CLOSECOM();
    });
    EXPECT_EQ(attempts(early), 4U) << "one attempt at each of four ticks";
}

// Another pty now at the path: whatever its number, it is another
// program's. The library must leave it as it found it: its settings, and
// free for anyone to open.
void expectUntouched(const Pty& stranger, const termios& before)
{
    EXPECT_TRUE(serialtest::sameTermios(stranger.farSide(), before)) << "the stranger's settings were changed";
    setenv("PORT_COM1", stranger.path().c_str(), 1);
    serialtest::OpenHelper other("COM1,1200,N,8,1");
    EXPECT_EQ(other.opened(), 1) << "the stranger was left held";
}

// A private devpts instance, where a closed pty's number goes to the next
// pty at once, as on a shared machine, but only to the test's own.
class PrivatePty : public SerialPort {
protected:
    void SetUp() override
    {
        if (serialtest::PrivatePtys::folder().empty())
            GTEST_SKIP() << "no private devpts instance: " << serialtest::PrivatePtys::whyNone();
        SerialPort::SetUp();
    }

    static std::unique_ptr<Pty> makePty() { return std::make_unique<Pty>(serialtest::PrivatePtys::folder()); }

    // A stranger's pty takes the number of the one that was at `path`, and
    // the ticks that follow leave it alone.
    static void expectAStrangerAtLeftAlone(const std::string& path)
    {
        const auto stranger = makePty();
        ASSERT_EQ(stranger->path(), path) << "the number was not reused";
        const termios before = stranger->farSide();
        tick(1500ms, 20ms);
        expectUntouched(*stranger, before);
    }
};

// The port's device unplugged: its pty, of the private instance, hung
// up and its link removed.
class Unplug : public PrivatePty {
protected:
    void SetUp() override
    {
        PrivatePty::SetUp();
        if (IsSkipped()) return;
        device = makePty();
        link = std::filesystem::temp_directory_path() / ("vorlan-com1-" + std::to_string(getpid()));
        std::filesystem::remove(link);
        std::filesystem::create_symlink(device->path(), link);
        usePath(link.string());
        ASSERT_EQ(openCom("COM1,1200,N,8,1"), 1);
    }

    void TearDown() override
    {
        PrivatePty::TearDown();
        if (!link.empty()) std::filesystem::remove(link);
    }

    // The device goes, and so does its name, as udev removes the node of an
    // unplugged adapter; a new pty may take the old one's number meanwhile.
    void unplug()
    {
        device->hangUp();
        std::filesystem::remove(link);
    }

    // Points the link at another device in one step, as udev would.
    void repoint(const std::string& path) const
    {
        const auto fresh = link.string() + ".new";
        std::filesystem::remove(fresh);
        std::filesystem::create_symlink(path, fresh);
        std::filesystem::rename(fresh, link);
    }

    std::unique_ptr<Pty> device;
    std::filesystem::path link;
};

TEST_F(Unplug, AVanishedDeviceReadsUnknownAndOutputsDoNothing)
{
    unplug();
    for (int tick = 0; tick < 3; ++tick) {
        expectInputsUnknown();
        driveOutputs();
    }
}

TEST_F(Unplug, APtyAtThePathAfterAnUnplugIsNotTaken)
{
    unplug();
    EXPECT_EQ(CTS(), 2);
    const auto stranger = makePty();
    const termios before = stranger->farSide();
    repoint(stranger->path());
    tick(1500ms, 20ms);
    expectUntouched(*stranger, before);
}

TEST_F(PrivatePty, APtyWithTheNumberOfOneThatVanishedIsNotTaken)
{
    auto mine = makePty();
    usePath(mine->path());
    ASSERT_EQ(openCom("COM1,1200,N,8,1"), 1);
    mine->hangUp();
    EXPECT_EQ(CTS(), 2);
    const std::string path = mine->path();
    mine.reset();
    expectAStrangerAtLeftAlone(path);
}

TEST_F(PrivatePty, APtyThatClosedWhileAnotherProgramHeldItIsNotTakenUnderItsNumber)
{
    auto held = makePty();
    usePath(held->path());
    serialtest::OpenHelper holder("COM1,1200,N,8,1");
    ASSERT_EQ(holder.opened(), 1);
    EXPECT_EQ(openCom("COM1,1200,N,8,1"), 0);
    const std::string path = held->path();
    held.reset();
    EXPECT_EQ(holder.finish(), 0);
    std::this_thread::sleep_for(20ms);  // past the kernel's coarse clock: the two ptys' times differ
    expectAStrangerAtLeftAlone(path);
}

TEST_F(PrivatePty, APtyThatAppearsAfterOpencomIsNotTaken)
{
    const std::string path = makePty()->path();  // closed at once: the next pty gets its number
    usePath(path);
    EXPECT_EQ(openCom("COM1,1200,N,8,1"), 0);
    expectAStrangerAtLeftAlone(path);
}

// /dev/tty is whatever terminal the caller's session has: the user's own,
// not a serial port. In a session of its own whose terminal is a pty of the
// test's, OPENCOM and the ticks after it refuse it, through a link too (by
// its number, not its name), and the pty stays as it was: its settings, not
// exclusive, no lock file. The session ends without CLOSECOM, as a killed
// program would, so that nothing left set up is undone.
TEST_F(PrivatePty, TheControllingTerminalIsRefusedByItsNumberAndLeftAsItWas)
{
    const auto terminal = makePty();
    const termios before = terminal->farSide();
    const auto link = std::filesystem::temp_directory_path() / ("vorlan-tty-" + std::to_string(getpid()));
    std::filesystem::remove(link);
    std::filesystem::create_symlink("/dev/tty", link);
    const std::vector<std::string> paths = {"/dev/tty", link.string()};
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(report[0]);
        // After setsid there is no controlling terminal: /dev/tty can then
        // only be the pty made the session's own here, never the user's.
        const int fd = open(terminal->path().c_str(), O_RDWR | O_NOCTTY);
        pid_t session = 0;
        if (setsid() < 0 || fd < 0 || ioctl(fd, TIOCSCTTY, 0) != 0 || ioctl(fd, TIOCGSID, &session) != 0 ||
            session != getsid(0))
            _exit(2);
        close(fd);
        std::string seen;
        for (const std::string& path : paths) {
            usePath(path);
            const int opened = OPENCOM("COM1,1200,N,8,1");
            std::this_thread::sleep_for(600ms);
            CTS();
            char status[512];
            STATUS(status, sizeof status);
            seen += std::to_string(opened) + " " + status + "\n";
        }
        _exit(write(report[1], seen.data(), seen.size()) == static_cast<ssize_t>(seen.size()) ? 0 : 3);
    }
    close(report[1]);
    std::string seen;
    char buffer[512];
    for (ssize_t got = 0; (got = read(report[0], buffer, sizeof buffer)) > 0;) seen.append(buffer, got);
    close(report[0]);
    int exit = 0;
    ASSERT_EQ(waitpid(child, &exit, 0), child);
    std::filesystem::remove(link);
    ASSERT_TRUE(WIFEXITED(exit) && WEXITSTATUS(exit) == 0) << "the session could not be made: " << exit;

    std::string expected;
    for (const std::string& path : paths)
        expected += "0 COM1 (" + path +
                    "): not a serial port but the terminal this program was started from. Name your port with "
                    "PORT_COM1, e.g. PORT_COM1=/dev/ttyUSB0\n";
    EXPECT_EQ(seen, expected);
    EXPECT_TRUE(serialtest::sameTermios(terminal->farSide(), before)) << "the terminal was set up";
    const int fd = open(terminal->path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    int exclusive = -1;
    EXPECT_EQ(ioctl(fd, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0) << "the terminal was left exclusive";
    close(fd);
    EXPECT_TRUE(std::filesystem::is_empty("/run/lock")) << "a lock was written for it";
}

// STATUS as the person at the machine reads it, for each condition the
// library tells apart: what OPENCOM found, and what the ticks after it
// found. "{}" in a text stands for the device's path.
class PortStatus : public PrivatePty {
protected:
    void TearDown() override
    {
        PrivatePty::TearDown();
        holder.reset();
        std::filesystem::remove_all(scratch);
    }

    static std::string status()
    {
        char text[512];
        STATUS(text, sizeof text);
        return text;
    }

    // A pty of the private instance, kept for the case.
    const std::string& newPty()
    {
        ptys.push_back(makePty());
        return ptys.back()->path();
    }

    // A pty that only root and the members of `group` may open.
    const std::string& ptyFor(gid_t group, mode_t mode)
    {
        const std::string& path = newPty();
        EXPECT_EQ(chown(path.c_str(), 0, group), 0);
        EXPECT_EQ(chmod(path.c_str(), mode), 0);
        return path;
    }

    std::filesystem::path scratch =
        std::filesystem::temp_directory_path() / ("vorlan-status-" + std::to_string(getpid()));
    std::vector<std::unique_ptr<Pty>> ptys;
    std::unique_ptr<serialtest::OpenHelper> holder;
};

TEST_F(PortStatus, SaysTheConditionOfThePortInWords)
{
    std::filesystem::create_directories(scratch);
    std::string file = (scratch / "file").string();
    std::ofstream(file) << "not a port";
    std::string link = (scratch / "link").string();
    const auto repoint = [&link](const std::string& target) {
        std::filesystem::remove(link);
        std::filesystem::create_symlink(target, link);
    };
    const std::string open = "COM1 is {}, 1200 baud, 8N1";
    const std::string nameYourPort = ". Name your port with PORT_COM1, e.g. PORT_COM1=/dev/ttyUSB0";
    const std::vector<std::string> nobody = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};

    const struct {
        const char* condition;
        std::function<std::string()> arrange;  // gives the path that PORT_COM1 names
        const char* settings;                  // null: no OPENCOM
        std::function<void()> after;           // what happens after OPENCOM, if anything
        bool asNobody;                         // OPENCOM in a helper run as nobody, outside every group
        std::string expected;
    } cases[] = {
        {"before OPENCOM", [&] { return newPty(); }, nullptr, {}, false, "No port is open"},
        {"open, the lines not read yet", [&] { return newPty(); }, "COM1,1200,N,8,1", {}, false, open},
        {"other line settings", [&] { return newPty(); }, "COM1,9600,E,7,2", {}, false,
         "COM1 is {}, 9600 baud, 7E2"},
        {"a pty: no modem lines", [&] { return newPty(); }, "COM1,1200,N,8,1", [] { CTS(); }, false,
         open + ", but it has no modem-control lines (a pseudo-terminal)"},
        {"no such device, ticks after", [&] { return (scratch / "ttyUSB9").string(); }, "COM1,1200,N,8,1",
         [] { tick(1200ms, 50ms); }, false,
         "COM1 ({}): no such device. It is taken when it appears; PORT_COM1 may name another"},
        {"a regular file, ticks after", [&] { return file; }, "COM1,1200,N,8,1", [] { tick(1200ms, 50ms); }, false,
         "COM1 ({}): not a terminal but a regular file" + nameYourPort},
        {"a folder, ticks after", [&] { return scratch.string(); }, "COM1,1200,N,8,1", [] { tick(1200ms, 50ms); },
         false, "COM1 ({}): not a terminal but a folder" + nameYourPort},
        {"a device that is no terminal", [] { return std::string("/dev/null"); }, "COM1,1200,N,8,1", {}, false,
         "COM1 ({}): not a terminal but a device that has no modem-control lines" + nameYourPort},
        {"held by another program",
         [&] {
             std::string path = newPty();
             usePath(path);
             holder = std::make_unique<serialtest::OpenHelper>("COM1,1200,N,8,1");
             EXPECT_EQ(holder->opened(), 1);
             return path;
         },
         // The helper's name as the system keeps it, cut to 15 characters.
         "COM1,1200,N,8,1", [] { tick(1200ms, 50ms); }, false, "COM1 ({}): in use by serial_open_hel (PID {pid})"},
        {"not in the device's group (dialout)", [&] { return ptyFor(20, 0660); }, "COM1,1200,N,8,1", {}, true,
         "COM1 ({}): cannot open: permission denied. Add your user to the dialout group and log in again."},
        {"not in the device's group (uucp)", [&] { return ptyFor(10, 0660); }, "COM1,1200,N,8,1", {}, true,
         "COM1 ({}): cannot open: permission denied. Add your user to the uucp group and log in again."},
        {"no group may open it", [&] { return ptyFor(20, 0600); }, "COM1,1200,N,8,1", {}, true,
         "COM1 ({}): cannot open: Permission denied"},
        {"malformed settings", [&] { return newPty(); }, "COM1,1200,N,8", {}, false,
         "No port is open: the settings \"COM1,1200,N,8\" are not of the form COMn,baud,parity,data,stop, "
         "e.g. COM1,1200,N,8,1"},
        {"after CLOSECOM", [&] { return newPty(); }, "COM1,1200,N,8,1", [] { CLOSECOM(); }, false,
         "No port is open"},
        {"its pty closed while open",
         [&] { return newPty(); }, "COM1,1200,N,8,1",
         [&] {
             ptys.back()->hangUp();
             CTS();
         },
         false,
         "COM1 ({}): the pseudo-terminal has closed. It is not opened again: its number goes to the next program "
         "that opens one"},
        {"a link moved off a held pty that still exists",
         [&] {
             repoint(newPty());
             usePath(link);
             holder = std::make_unique<serialtest::OpenHelper>("COM1,1200,N,8,1");
             EXPECT_EQ(holder->opened(), 1);
             return link;
         },
         "COM1,1200,N,8,1",
         [&] {
             repoint(newPty());
             tick(1200ms, 50ms);
         },
         false,
         "COM1 ({}): the path no longer leads to the pseudo-terminal it had, and what is there is not taken. "
         "Restart the program to use what is there now"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.condition);
        CLOSECOM();
        const std::string path = c.arrange();
        usePath(path);
        std::string seen;
        if (c.asNobody) {
            serialtest::OpenHelper helper(c.settings, nobody);
            EXPECT_EQ(helper.opened(), 0);
            seen = helper.status();
        } else {
            if (c.settings != nullptr) openCom(c.settings);
            if (c.after) c.after();
            seen = status();
        }
        std::string expected = c.expected;
        if (const auto at = expected.find("{}"); at != std::string::npos) expected.replace(at, 2, path);
        if (const auto at = expected.find("{pid}"); at != std::string::npos && holder)
            expected.replace(at, 5, std::to_string(holder->pid()));
        EXPECT_EQ(seen, expected);
        holder.reset();
    }
}

// A file or folder at the path is traced as what it is, once, and never as
// a missing device.
TEST_F(SerialPort, WhatIsNotATerminalIsTracedAsSuchOnce)
{
    const auto folder = std::filesystem::temp_directory_path() / ("vorlan-folder-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    usePath(folder.string());
    const auto lines = tracedBy([] {
        EXPECT_EQ(openCom("COM1,1200,N,8,1"), 0);
        tick(2200ms, 50ms);
    });
    std::filesystem::remove(folder);
    EXPECT_EQ(lines, (std::vector<std::string>{"Port: " + folder.string() + ": refused: not a character device: Is a directory",
                                                "Port: " + folder.string() + ": not a terminal but a folder"}));
}

}  // namespace
