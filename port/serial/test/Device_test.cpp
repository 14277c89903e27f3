// What the library asks of a device without opening one: which device COMn
// is, and the termios for what a pty cannot show (data bits and parity).
#include "Device.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using port::Parity;

// One line setting and the exact control bits it must give; bits of the group missing from
// `expected` must be clear.
struct Case {
    Parity parity;
    unsigned dataBits;
    unsigned stopBits;
    tcflag_t expected;  // among CSIZE, PARENB, PARODD, CMSPAR, CSTOPB
};

// Indexes the letters by the enum's value, so they must follow its order; Even with 7 data bits
// and 1 stop bit prints as 7E1.
void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.dataBits << "NEOMS"[static_cast<int>(c.parity)] << c.stopBits;
}

class MakeRaw : public testing::TestWithParam<Case> {};

TEST_P(MakeRaw, SetsTheLineSettingsAndNothingThatDrivesTheLinesByItself)
{
    // Starts with the unwanted flags all on, so one that makeRaw forgets to clear fails the test.
    termios t{};
    t.c_cflag = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS | HUPCL;
    t.c_iflag = IXON | IXOFF | IXANY | ICRNL;
    t.c_lflag = ICANON | ECHO | ISIG;
    serial::makeRaw(t, port::Settings{1, 1200, GetParam().parity, GetParam().dataBits, GetParam().stopBits});
    EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | PARODD | CMSPAR | CSTOPB), GetParam().expected);
    // CRTSCTS is in the mask but not in the expected value, so it must go. CREAD and CLOCAL were
    // off and must be added, while HUPCL must still be set.
    EXPECT_EQ(t.c_cflag & (CREAD | CLOCAL | CRTSCTS | HUPCL), static_cast<tcflag_t>(CREAD | CLOCAL | HUPCL));
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | IXANY | ICRNL), 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
    // With both at 0 a read returns at once with whatever has arrived, even nothing.
    EXPECT_EQ(t.c_cc[VMIN], 0);
    EXPECT_EQ(t.c_cc[VTIME], 0);
}

// CMSPAR turns odd parity into mark and even into space, so Mark carries PARODD and Space does
// not.
INSTANTIATE_TEST_SUITE_P(Lines, MakeRaw, testing::Values(
    Case{Parity::None, 8, 1, CS8},
    Case{Parity::Even, 7, 1, CS7 | PARENB},
    Case{Parity::Odd, 7, 2, CS7 | PARENB | PARODD | CSTOPB},
    Case{Parity::Mark, 6, 1, CS6 | PARENB | PARODD | CMSPAR},
    Case{Parity::Space, 5, 2, CS5 | PARENB | CMSPAR | CSTOPB}));

// Only names: nothing here opens a device.
TEST(DevicePath, IsPortComNOrTheNthSerialPort)
{
    unsetenv("PORT_COM1");
    unsetenv("PORT_COM12");
    EXPECT_EQ(serial::devicePath(1), "/dev/ttyS0");
    // The ttyS devices count from 0, so COM12 is ttyS11.
    EXPECT_EQ(serial::devicePath(12), "/dev/ttyS11");
    // An empty variable counts as unset.
    setenv("PORT_COM1", "", 1);
    EXPECT_EQ(serial::devicePath(1), "/dev/ttyS0");
    // Both are set before either is checked, so that COM1 and COM12, whose names share a prefix,
    // cannot be mixed up unnoticed.
    setenv("PORT_COM12", "/dev/serial/by-id/usb-adapter", 1);
    setenv("PORT_COM1", "/dev/ttyUSB0", 1);
    EXPECT_EQ(serial::devicePath(1), "/dev/ttyUSB0");
    EXPECT_EQ(serial::devicePath(12), "/dev/serial/by-id/usb-adapter");
    // The environment belongs to the whole process, so later tests would see these values.
    unsetenv("PORT_COM1");
    unsetenv("PORT_COM12");
}

TEST(TermiosSpeed, CoversEveryRateTheParserAccepts)
{
    // Walks the parser's own list, so a rate added there without a termios constant fails here.
    for (const unsigned baud : port::standardBaudRates()) EXPECT_TRUE(serial::termiosSpeed(baud)) << baud;
    EXPECT_EQ(serial::termiosSpeed(1200), B1200);
    EXPECT_EQ(serial::termiosSpeed(4000000), B4000000);
    EXPECT_FALSE(serial::termiosSpeed(1201));
}

}  // namespace
