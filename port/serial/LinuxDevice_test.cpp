// What the library asks of a device without opening one: which device COMn
// is, which numbers lead to another terminal, what tells one adapter from
// another in sysfs, and the termios for what a pty cannot show (data bits
// and parity).
#include "BaudRates.h"
#include "LinuxDevice.h"
#include "Platform.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

using port::Parity;

struct Case {
    Parity parity;
    unsigned dataBits;
    unsigned stopBits;
    tcflag_t expected;  // among CSIZE, PARENB, PARODD, CMSPAR, CSTOPB
};

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.dataBits << "NEOMS"[static_cast<int>(c.parity)] << c.stopBits;
}

class MakeRaw : public testing::TestWithParam<Case> {};

TEST_P(MakeRaw, SetsTheLineSettingsAndNothingThatDrivesTheLinesByItself)
{
    termios t{};
    t.c_cflag = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS | HUPCL;
    t.c_iflag = IXON | IXOFF | IXANY | ICRNL;
    t.c_lflag = ICANON | ECHO | ISIG;
    serial::makeRaw(t, port::Settings{1, 1200, GetParam().parity, GetParam().dataBits, GetParam().stopBits});
    EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | PARODD | CMSPAR | CSTOPB), GetParam().expected);
    EXPECT_EQ(t.c_cflag & (CREAD | CLOCAL | CRTSCTS | HUPCL), static_cast<tcflag_t>(CREAD | CLOCAL | HUPCL));
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | IXANY | ICRNL), 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(t.c_cc[VMIN], 0);
    EXPECT_EQ(t.c_cc[VTIME], 0);
}

INSTANTIATE_TEST_SUITE_P(Lines, MakeRaw, testing::Values(
    Case{Parity::None, 8, 1, CS8},
    Case{Parity::Even, 7, 1, CS7 | PARENB},
    Case{Parity::Odd, 7, 2, CS7 | PARENB | PARODD | CSTOPB},
    Case{Parity::Mark, 6, 1, CS6 | PARENB | PARODD | CMSPAR},
    Case{Parity::Space, 5, 2, CS5 | PARENB | CMSPAR | CSTOPB}));

// Only names: nothing here opens a device.
TEST(DevicePath, IsTheNthSerialPortOrWhatPortComNNames)
{
    EXPECT_EQ(serial::devicePath(1), "/dev/ttyS0");
    EXPECT_EQ(serial::devicePath(12), "/dev/ttyS11");
    // A name in PORT_COMn is a Linux path already.
    EXPECT_EQ(port::platform::namedDevice("/dev/serial/by-id/usb-adapter"), "/dev/serial/by-id/usb-adapter");
    EXPECT_EQ(port::platform::namedDevice("/dev/ttyUSB0"), "/dev/ttyUSB0");
}

// A sysfs of the test's own, laid out as the kernel lays out a ttyUSB (the
// usb-serial port under the interface under the USB device), a ttyACM (the
// interface under the USB device) and a PCI serial card.
TEST(NamesOneAdapter, IsAUdevLinkByIdOrByPath)
{
    EXPECT_TRUE(port::platform::namesOneAdapter("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K1234-if00-port0"));
    EXPECT_TRUE(port::platform::namesOneAdapter("/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0"));
    for (const char* path : {"/dev/ttyUSB0", "/dev/serial/by-idx/a", "/tmp/dev/serial/by-id/a", "/dev/pts/3", ""})
        EXPECT_FALSE(port::platform::namesOneAdapter(path)) << path;
}

TEST(AdapterInstance, IsTheUsbSerialNumberElseWhereTheAdapterIsAttached)
{
    namespace fs = std::filesystem;
    const fs::path sysfs = fs::temp_directory_path() / ("vorlan-sysfs-" + std::to_string(getpid()));
    const fs::path usb = sysfs / "devices/pci0000:00/0000:00:14.0/usb1";
    const auto device = [&](const std::string& number, const fs::path& folder) {
        fs::create_directories(folder);
        fs::create_directories(sysfs / "dev/char" / number);
        fs::create_directory_symlink(folder, sysfs / "dev/char" / number / "device");
    };
    device("188:0", usb / "1-2/1-2:1.0/ttyUSB0");
    std::ofstream(usb / "1-2/serial") << "A10K1234\n";
    device("166:0", usb / "1-3/1-3:1.0");
    std::ofstream(usb / "1-3/serial") << "8D7A2B\n";
    device("188:1", usb / "1-4/1-4:1.0/ttyUSB1");  // an adapter with no serial number
    std::ofstream(usb / "serial") << "0000:00:14.0\n";  // the root hub's
    device("166:1", usb / "1-5/1-5:1.0");  // no serial number: the next folder up is the root hub
    device("4:64", sysfs / "devices/pci0000:00/0000:00:1c.0/0000:03:00.0");

    EXPECT_EQ(serial::adapterInstance(sysfs, 188, 0), "serial A10K1234");
    EXPECT_EQ(serial::adapterInstance(sysfs, 166, 0), "serial 8D7A2B");
    EXPECT_EQ(serial::adapterInstance(sysfs, 188, 1), "at " + (usb / "1-4/1-4:1.0/ttyUSB1").string());
    EXPECT_EQ(serial::adapterInstance(sysfs, 166, 1), "at " + (usb / "1-5/1-5:1.0").string());
    EXPECT_EQ(serial::adapterInstance(sysfs, 4, 64),
              "at " + (sysfs / "devices/pci0000:00/0000:00:1c.0/0000:03:00.0").string());
    EXPECT_EQ(serial::adapterInstance(sysfs, 188, 7), "") << "no device folder";
    fs::remove_all(sysfs);
}

// Drivers as a sysfs of the test's own names them: cdc_acm behind a ttyACM,
// ftdi_sio behind a ttyUSB (the tty's device is the usb-serial port, whose
// driver is the usb-serial driver), none for a tty without a device.
// Only numbers: nothing here opens a device.
TEST(TerminalAlias, IsTheControllingTerminalTheConsoleAndTheCurrentVirtualConsoleOnly)
{
    const struct {
        unsigned major, minor;
        const char* expected;  // null: a device of its own
    } cases[] = {
        {5, 0, "the terminal this program was started from"},  // /dev/tty
        {5, 1, "the system console"},                          // /dev/console
        {4, 0, "the current virtual console"},                 // /dev/tty0
        {4, 1, nullptr},                                       // /dev/tty1
        {4, 64, nullptr},                                      // /dev/ttyS0
        {5, 2, nullptr},                                       // /dev/ptmx
        {136, 0, nullptr},                                     // /dev/pts/0
        {188, 0, nullptr},                                     // /dev/ttyUSB0
        {0, 0, nullptr},                                       // st_rdev of what is no device
    };
    for (const auto& c : cases) {
        const char* alias = serial::terminalAlias(makedev(c.major, c.minor));
        EXPECT_STREQ(alias, c.expected) << c.major << ':' << c.minor;
    }
}

TEST(Drivers, CdcAcmCannotReadCtsAndNothingElseIsMadeUp)
{
    namespace fs = std::filesystem;
    const fs::path sysfs = fs::temp_directory_path() / ("vorlan-drivers-" + std::to_string(getpid()));
    // dev/char/MAJ:MIN leads to the tty's folder, as /sys/class/tty/NAME does.
    const auto tty = [&](const std::string& number, const fs::path& device, const std::string& name,
                         const fs::path& driver) {
        const fs::path folder = sysfs / "devices" / device;
        fs::create_directories(folder / "tty" / name);
        fs::create_directories(sysfs / "bus" / driver);
        fs::create_directory_symlink(sysfs / "bus" / driver, folder / "driver");
        fs::create_directories(sysfs / "dev/char");
        fs::create_directory_symlink(folder / "tty" / name, sysfs / "dev/char" / number);
        fs::create_directory_symlink(folder, folder / "tty" / name / "device");
    };
    tty("166:0", "pci0000:00/0000:00:14.0/usb1/1-3/1-3:1.0", "ttyACM0", "usb/drivers/cdc_acm");
    tty("188:0", "pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/ttyUSB0", "ttyUSB0", "usb-serial/drivers/ftdi_sio");
    fs::create_directories(sysfs / "devices/virtual/tty/ttyprintk");
    fs::create_directory_symlink(sysfs / "devices/virtual/tty/ttyprintk", sysfs / "dev/char/5:3");

    EXPECT_EQ(serial::driverOf(sysfs, 166, 0), "cdc_acm");
    EXPECT_EQ(serial::driverOf(sysfs, 188, 0), "ftdi_sio");
    EXPECT_EQ(serial::driverOf(sysfs, 5, 3), "") << "a tty without a device";
    EXPECT_EQ(serial::driverOf(sysfs, 136, 4), "") << "not in sysfs at all (a pty)";
    fs::remove_all(sysfs);

    using port::Input;
    for (const Input line : port::inputs) {
        const char* acm = serial::unreadableThrough("cdc_acm", line);
        EXPECT_EQ(acm != nullptr ? std::string(acm) : "", line == Input::CTS ? "this USB CDC device" : "")
            << port::name(line);
        for (const char* driver : {"ftdi_sio", "serial8250", "", "cdc_acm2"})
            EXPECT_EQ(serial::unreadableThrough(driver, line), nullptr) << driver << ' ' << port::name(line);
    }
}

TEST(TermiosSpeed, CoversEveryRateTheParserAccepts)
{
    for (const unsigned baud : port::platform::baudRates()) EXPECT_TRUE(serial::termiosSpeed(baud)) << baud;
    EXPECT_EQ(serial::termiosSpeed(1200), B1200);
    EXPECT_EQ(serial::termiosSpeed(4000000), B4000000);
    EXPECT_FALSE(serial::termiosSpeed(1201));
}

}  // namespace
