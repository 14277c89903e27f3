// The line entry points against a fake modem on a pty (the FakeModem shim,
// preloaded): each drives or reads exactly its own line.
#include "TestSupport.h"

#include <Port.h>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>

namespace {

using serialtest::Pty;

std::string status()
{
    char text[512];
    STATUS(text, sizeof text);
    return text;
}

testing::AssertionResult matches(const std::string& text, const std::string& pattern)
{
    if (std::regex_match(text, std::regex(pattern))) return testing::AssertionSuccess();
    return testing::AssertionFailure() << '"' << text << "\" is not of the form " << pattern;
}

constexpr int allLines = TIOCM_DTR | TIOCM_RTS | TIOCM_CTS | TIOCM_CAR | TIOCM_RNG | TIOCM_DSR;

class ModemLines : public testing::Test {
protected:
    void SetUp() override
    {
        attach = reinterpret_cast<void (*)(const char*)>(dlsym(RTLD_DEFAULT, "fakeModemAttach"));
        lines = reinterpret_cast<int (*)()>(dlsym(RTLD_DEFAULT, "fakeModemLines"));
        setLines = reinterpret_cast<void (*)(int)>(dlsym(RTLD_DEFAULT, "fakeModemSetLines"));
        breakHeld = reinterpret_cast<int (*)()>(dlsym(RTLD_DEFAULT, "fakeModemBreak"));
        dressAsAdapter = reinterpret_cast<void (*)(int)>(dlsym(RTLD_DEFAULT, "fakeModemDressAsAdapter"));
        setCounts = reinterpret_cast<void (*)(int, int, int, int)>(dlsym(RTLD_DEFAULT, "fakeModemSetCounts"));
        ASSERT_TRUE(attach && lines && setLines && breakHeld && dressAsAdapter && setCounts)
            << "run with LD_PRELOAD naming the fake modem";
        attach(pty.path().c_str());
        setenv("PORT_COM1", pty.path().c_str(), 1);
        ASSERT_EQ(serialtest::openCom("COM1,1200,N,8,1"), 1);
    }

    void TearDown() override
    {
        CLOSECOM();
        dressAsAdapter(0);
    }

    Pty pty;
    void (*attach)(const char*) = nullptr;
    int (*lines)() = nullptr;
    void (*setLines)(int) = nullptr;
    int (*breakHeld)() = nullptr;
    void (*dressAsAdapter)(int) = nullptr;
    void (*setCounts)(int, int, int, int) = nullptr;
};

TEST_F(ModemLines, EachOutputSetsAndClearsOnlyItsOwnLine)
{
    const struct {
        const char* name;
        PORT_OUTPUT_FN drive;
        int line;
    } outputs[] = {{"DTR", DTR, TIOCM_DTR}, {"RTS", RTS, TIOCM_RTS}};
    for (const auto& output : outputs) {
        SCOPED_TRACE(output.name);
        for (const int others : {0, allLines & ~output.line}) {
            setLines(others);
            output.drive(1);
            EXPECT_EQ(lines(), others | output.line);
            output.drive(1);
            EXPECT_EQ(lines(), others | output.line);
            output.drive(0);
            EXPECT_EQ(lines(), others);
        }
        EXPECT_EQ(breakHeld(), 0);
    }
}

TEST_F(ModemLines, EachInputReadsOnlyItsOwnLine)
{
    const struct {
        const char* name;
        PORT_INPUT_FN read;
        int line;
    } inputs[] = {
        {"CTS", CTS, TIOCM_CTS}, {"DSR", DSR, TIOCM_DSR}, {"DCD", DCD, TIOCM_CAR}, {"RI", RI, TIOCM_RNG}};
    for (const auto& input : inputs) {
        SCOPED_TRACE(input.name);
        for (const auto& other : inputs) {
            setLines(input.line);
            EXPECT_EQ(other.read(), other.line == input.line ? 1 : 0) << other.name;
            setLines(allLines & ~input.line);
            EXPECT_EQ(other.read(), other.line == input.line ? 0 : 1) << other.name;
        }
    }
    EXPECT_EQ(status(), "COM1 is " + pty.path() + ", 1200 baud, 8N1");
}

// Where the driver counts each input's changes (TIOCGICOUNT, as a UART's
// does), a change that came and went between two reads of a line is told
// by STATUS until the line's next read; the line reads its level at the read.
TEST_F(ModemLines, AChangeThatCameAndWentBetweenTwoReadsIsToldUntilTheNextRead)
{
    const std::string open = "COM1 is " + pty.path() + ", 1200 baud, 8N1";
    const std::string at = "since the last refresh, last at [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}";
    struct Counts {
        int cts, dsr, dcd, rng;
    };
    const struct {
        const char* why;
        PORT_INPUT_FN read;
        int before, after;  // the line's TIOCM_* bit, or 0
        Counts counted;     // the changes counted between the two reads
        std::string told;   // what STATUS adds after the second read
    } cases[] = {
        {"DCD dropped for a moment", DCD, TIOCM_CAR, TIOCM_CAR, {0, 0, 2, 0}, "; DCD dropped and came back once " + at},
        {"an RI pulse, counted by its trailing edge", RI, 0, 0, {0, 0, 0, 1}, "; RI rose and fell once " + at},
        {"DSR pulsed twice", DSR, 0, 0, {0, 4, 0, 0}, "; DSR rose and fell 2 times " + at},
        {"CTS pulsed, then rose for good", CTS, 0, TIOCM_CTS, {3, 0, 0, 0}, "; CTS dropped and came back once " + at},
        {"DCD dropped: a change seen at the read", DCD, TIOCM_CAR, 0, {0, 0, 1, 0}, ""},
        {"another line's changes", DCD, TIOCM_CAR, TIOCM_CAR, {2, 2, 0, 2}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Counted from a non-zero start, as a port in use for a while is.
        const Counts start{7, 8, 9, 10};
        setCounts(start.cts, start.dsr, start.dcd, start.rng);
        setLines(c.before);
        EXPECT_EQ(c.read(), c.before != 0 ? 1 : 0);
        setLines(c.after);
        setCounts(start.cts + c.counted.cts, start.dsr + c.counted.dsr, start.dcd + c.counted.dcd,
                  start.rng + c.counted.rng);
        EXPECT_EQ(c.read(), c.after != 0 ? 1 : 0);
        EXPECT_TRUE(matches(status(), open + c.told));
        EXPECT_EQ(c.read(), c.after != 0 ? 1 : 0);
        EXPECT_EQ(status(), open) << "told after the next read";
    }
}

// Each event is a new text, so that a program that writes STATUS at each
// change writes one line per event; lines missed at one tick are all told.
TEST_F(ModemLines, EachMissedChangeMakesANewTextAndEveryLineIsTold)
{
    setCounts(0, 0, 0, 0);
    setLines(TIOCM_CAR | TIOCM_DSR);
    for (const PORT_INPUT_FN read : {CTS, DSR, DCD, RI}) read();
    setCounts(0, 0, 2, 1);
    EXPECT_EQ(DCD(), 1);
    EXPECT_EQ(RI(), 0);
    const std::string first = status();
    EXPECT_TRUE(matches(first, ".*8N1; DCD dropped and came back once since the last refresh, last at "
                                             "[0-9:.]{12}; RI rose and fell once since the last refresh, last at "
                                             "[0-9:.]{12}"));
    usleep(5'000);
    setCounts(0, 0, 4, 1);
    EXPECT_EQ(DCD(), 1);
    const std::string second = status();
    EXPECT_TRUE(matches(second, ".*8N1; DCD dropped and came back once .*"));
    EXPECT_NE(second, first);
    EXPECT_NE(second.find("RI rose"), std::string::npos) << "RI was not read again: its text stays until it is";
}

// A device whose driver counts nothing (a pty refuses TIOCGICOUNT) tells
// only the levels at the reads.
TEST_F(ModemLines, WithoutCountsNothingIsTold)
{
    const std::string open = "COM1 is " + pty.path() + ", 1200 baud, 8N1";
    for (int tick = 0; tick < 3; ++tick) {
        setLines(TIOCM_CAR);
        EXPECT_EQ(DCD(), 1);
        setLines(0);
        setLines(TIOCM_CAR);
        EXPECT_EQ(DCD(), 1);
        EXPECT_EQ(status(), open);
    }
}

TEST_F(ModemLines, TxdHoldsABreakUntilTurnedOffOrClosed)
{
    setLines(0);
    TXD(1);
    EXPECT_EQ(breakHeld(), 1);
    TXD(1);
    EXPECT_EQ(breakHeld(), 1);
    TXD(0);
    EXPECT_EQ(breakHeld(), 0);
    EXPECT_EQ(lines(), 0);
    TXD(1);
    CLOSECOM();
    EXPECT_EQ(breakHeld(), 0);
}

TEST_F(ModemLines, OutputsDoNothingWithoutAPort)
{
    setLines(0);
    CLOSECOM();
    DTR(1);
    RTS(1);
    TXD(1);
    EXPECT_EQ(lines(), 0);
    EXPECT_EQ(breakHeld(), 0);
    setLines(allLines);
    EXPECT_EQ(CTS(), 2);
    EXPECT_EQ(RI(), 2);
}

// A pty is never taken back, so the unplugged device here is a pty dressed
// as a USB adapter, and the one plugged back in another pty dressed alike.
TEST_F(ModemLines, AfterAnUnplugOutputsDoNothingAndAreDrivenAgainOnceTheDeviceIsBack)
{
    CLOSECOM();
    const auto link = std::filesystem::temp_directory_path() / ("vorlan-modem-" + std::to_string(getpid()));
    std::filesystem::remove(link);
    std::filesystem::create_symlink(pty.path(), link);
    setenv("PORT_COM1", link.c_str(), 1);
    ASSERT_TRUE(serialtest::safeForTests(link.c_str()));  // before the pty shows another number
    dressAsAdapter(1);
    ASSERT_EQ(OPENCOM("COM1,1200,N,8,1"), 1);
    DTR(1);
    ASSERT_EQ(lines(), TIOCM_DTR);

    pty.hangUp();
    std::filesystem::remove(link);  // a new pty may take the old one's number
    EXPECT_EQ(CTS(), 2);
    const std::string subject = "COM1 (" + link.string() + "): ";
    EXPECT_EQ(status(), subject + "the device has gone (Input/output error). It is taken again when it is back");
    DTR(0);
    RTS(1);
    EXPECT_EQ(lines(), TIOCM_DTR) << "an output reached a vanished device";
    usleep(600'000);
    EXPECT_EQ(CTS(), 2);
    EXPECT_EQ(status(), subject + "no such device. It is taken when it appears; PORT_COM1 may name another");

    Pty replacement;
    termios fresh = replacement.farSide();
    cfsetispeed(&fresh, B9600);
    cfsetospeed(&fresh, B9600);
    replacement.setFarSide(fresh);
    fresh = replacement.farSide();
    attach(replacement.path().c_str());
    std::filesystem::create_symlink(replacement.path(), link);
    setLines(TIOCM_CTS);
    const auto start = std::chrono::steady_clock::now();
    int cts = 2;
    for (int tick = 0; tick < 150 && cts == 2; ++tick) {
        usleep(20'000);
        cts = CTS();
    }
    EXPECT_EQ(cts, 1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
    EXPECT_EQ(status(), "COM1 is " + link.string() + ", 1200 baud, 8N1");
    EXPECT_EQ(replacement.farSpeed(), B1200);
    RTS(1);
    EXPECT_EQ(lines(), TIOCM_CTS | TIOCM_RTS);
    const int reopened = open(replacement.path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    EXPECT_NE(flock(reopened, LOCK_EX | LOCK_NB), 0) << "the device taken back is not held exclusively";
    close(reopened);
    CLOSECOM();
    EXPECT_TRUE(serialtest::sameTermios(replacement.farSide(), fresh));
    std::filesystem::remove(link);
}

}  // namespace
