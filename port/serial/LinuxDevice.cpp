// The Linux device of the serial Port library. No call blocks: the device is
// opened non-blocking and only ioctls that return at once are made on it.
#include "LinuxDevice.h"

#include "BaudRates.h"
#include "ChangeWatcher.h"
#include "Condition.h"
#include "Locks.h"
#include "MissedChanges.h"
#include "Platform.h"
#include "Trace.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/serial.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <utility>
#include <vector>

namespace serial {

namespace {

tcflag_t sizeFlag(unsigned dataBits)
{
    switch (dataBits) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    default: return CS8;
    }
}

tcflag_t parityFlags(port::Parity parity)
{
    switch (parity) {
    case port::Parity::None: return 0;
    case port::Parity::Even: return PARENB;
    case port::Parity::Odd: return PARENB | PARODD;
    case port::Parity::Mark: return PARENB | CMSPAR | PARODD;
    case port::Parity::Space: return PARENB | CMSPAR;
    }
    return 0;
}

port::ErrorCode lastError() { return static_cast<port::ErrorCode>(errno); }

int modemBit(port::Output line) { return line == port::Output::DTR ? TIOCM_DTR : TIOCM_RTS; }

int modemBit(port::Input line)
{
    switch (line) {
    case port::Input::CTS: return TIOCM_CTS;
    case port::Input::DSR: return TIOCM_DSR;
    case port::Input::DCD: return TIOCM_CAR;
    case port::Input::RI: return TIOCM_RNG;
    }
    return 0;
}

// The kernel's count of a line's changes (struct serial_icounter_struct).
std::uint32_t transitions(const serial_icounter_struct& counts, port::Input line)
{
    switch (line) {
    case port::Input::CTS: return static_cast<std::uint32_t>(counts.cts);
    case port::Input::DSR: return static_cast<std::uint32_t>(counts.dsr);
    case port::Input::DCD: return static_cast<std::uint32_t>(counts.dcd);
    case port::Input::RI: return static_cast<std::uint32_t>(counts.rng);
    }
    return 0;
}

// Each line is set or cleared on its own (TIOCMBIS/TIOCMBIC), so that driving
// one never touches the others. `driver`: as sysfs names it, for the lines it
// cannot read.
class TermiosDevice final : public port::Device {
public:
    TermiosDevice(int fd, std::string path, const termios& saved, serial::LockFiles locks, bool exclusive,
                  std::string_view driver)
        : fd_(fd), path_(std::move(path)), saved_(saved), locks_(std::move(locks)), exclusive_(exclusive)
    {
        for (std::size_t i = 0; i < port::inputCount; ++i)
            unreadable_[i] = unreadableThrough(driver, static_cast<port::Input>(i));
    }

    ~TermiosDevice() override
    {
        if (fd_ < 0) return;
        watcher_.stop();
        // A break held by TXD must not outlive our use of the line.
        ioctl(fd_, TIOCCBRK);
        if (exclusive_) ioctl(fd_, TIOCNXCL);
        if (tcsetattr(fd_, TCSANOW, &saved_) != 0)
            port::traceFailure(path_, "restoring termios (tcsetattr)", lastError());
        ::close(fd_);
    }

    TermiosDevice(const TermiosDevice&) = delete;
    TermiosDevice& operator=(const TermiosDevice&) = delete;

    port::Result<void> drive(port::Output line, bool on) override
    {
        int result = 0;
        if (line == port::Output::TXD) {
            result = ioctl(fd_, on ? TIOCSBRK : TIOCCBRK);
        } else {
            const int bit = modemBit(line);
            result = ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bit);
        }
        if (result != 0) return port::Error{lastError()};
        return {};
    }

    port::Result<bool> read(port::Input line) override
    {
        int lines = 0;
        if (ioctl(fd_, TIOCMGET, &lines) != 0) return port::Error{lastError()};
        return (lines & modemBit(line)) != 0;
    }

    void abandon() override
    {
        watcher_.stop();
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        locks_.release();
    }

    const char* unreadable(port::Input line) const override { return unreadable_[static_cast<std::size_t>(line)]; }

    // A UART's driver and several USB ones count each line's changes
    // (TIOCGICOUNT); a pty and others refuse, once and for all.
    unsigned missedChanges(port::Input line, bool on) override
    {
        if (!counted_) return 0;
        serial_icounter_struct counts{};
        if (ioctl(fd_, TIOCGICOUNT, &counts) != 0) {
            counted_ = false;
            return 0;
        }
        return missed_.take(line, on, transitions(counts, line));
    }

    // Only a record asks: the thread that times the changes starts then.
    bool timedChanges(port::TimedChanges& changes) override { return watcher_.start(fd_) && watcher_.take(changes); }

private:
    int fd_;
    std::string path_;
    termios saved_;
    serial::LockFiles locks_;  // released after the device is closed
    bool exclusive_;
    std::array<const char*, port::inputCount> unreadable_{};
    bool counted_ = true;
    port::MissedChanges missed_;
    serial::ChangeWatcher watcher_;  // stopped before fd_ is closed
};

// The first line of `file`, or nothing.
std::string firstLine(const std::filesystem::path& file)
{
    std::string line;
    std::getline(std::ifstream(file), line);
    return line;
}

// A pseudo-terminal's node is made when the pty is, so its change time tells
// one pty from the next with the same number, down to the kernel's coarse
// clock (a few milliseconds). A chmod (mesg) changes it too: that pty is then
// taken for another, which errs on the side of leaving it alone.
std::string instanceOf(const struct stat& status)
{
    if (pseudoTerminal(status.st_rdev))
        return "created " + std::to_string(status.st_ctim.tv_sec) + "." + std::to_string(status.st_ctim.tv_nsec);
    return serial::adapterInstance("/sys", major(status.st_rdev), minor(status.st_rdev));
}

port::Identity identityOf(const struct stat& status)
{
    return {pseudoTerminal(status.st_rdev), status.st_rdev, port::Text(instanceOf(status))};
}

// What is at a path that is not a terminal, as the texts say it.
std::string kindOf(const struct stat& status)
{
    switch (status.st_mode & S_IFMT) {
    case S_IFREG: return "a regular file";
    case S_IFDIR: return "a folder";
    case S_IFCHR: return "a device that has no modem-control lines";
    case S_IFBLK: return "a block device";
    case S_IFIFO: return "a FIFO";
    case S_IFSOCK: return "a socket";
    default: return {};
    }
}

bool inGroup(gid_t group)
{
    if (getegid() == group) return true;
    const int count = getgroups(0, nullptr);
    if (count <= 0) return false;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    const int got = getgroups(count, groups.data());
    for (int i = 0; i < got; ++i)
        if (groups[static_cast<std::size_t>(i)] == group) return true;
    return false;
}

// The group whose members may read and write the device at `path`, when
// joining it is what the user lacks; else nothing.
std::string groupThatMayOpen(const std::string& path)
{
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) return {};
    if ((status.st_mode & (S_IRGRP | S_IWGRP)) != (S_IRGRP | S_IWGRP) || inGroup(status.st_gid)) return {};
    if (const struct group* entry = getgrgid(status.st_gid); entry != nullptr) return entry->gr_name;
    return std::to_string(status.st_gid);
}

// Why open() failed at `step`, for the trace.
port::Error failedAt(std::string_view step, port::ErrorCode code) { return {.code = code, .step = port::Text(step)}; }

// What must be neither locked nor set up, by what stat says of it: anything
// but a character device, and a number that leads to another terminal
// (terminalAlias).
port::Result<void> refuseNonSerial(const struct stat& status)
{
    if (!S_ISCHR(status.st_mode))
        return failedAt("refused: not a character device", S_ISDIR(status.st_mode) ? EISDIR : ENOTTY);
    if (const char* alias = terminalAlias(status.st_rdev); alias != nullptr)
        return failedAt(port::join("refused: not a serial port but ", alias), ENOTTY);
    return {};
}

// The device's UUCP lock files, which minicom honours; else who holds them.
port::Result<void> takeLockFiles(LockFiles& locks, const std::string& path)
{
    const auto taken = locks.take(path);
    if (taken) return {};
    port::Error error = taken.error();
    const port::Holder& holder = *error.holder;
    const port::Text who = port::holderText(holder);
    // Such a lock's fact names the file already.
    error.step = holder.named ? port::join("in use by ", who, " (", holder.lock, ")") : port::join("refused: ", who);
    return error;
}

// The open device for this process alone: flock (picocom, tio), and on a
// real device TIOCEXCL, which the last close clears. A pseudo-terminal is
// held by the locks alone: its TIOCEXCL belongs to the terminal and outlives
// a killed holder while the master stays open, refusing every later
// non-root open.
port::Result<void> takeExclusively(int fd, const std::string& path, const LockFiles& locks, bool exclusive)
{
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK) return failedAt("flock", lastError());
        auto holder = lockHolder(path);
        if (!holder) return failedAt("in use by another program (flock)", EWOULDBLOCK);
        return port::Error{.step = port::join("in use by ", port::holderText(*holder), " (flock)"),
                           .holder = std::move(*holder)};
    }
    // Only root gets this far past another's TIOCEXCL. It is another
    // program's that holds the device open, unless a holder of ours was
    // killed and left its stale lock: then the port is taken back.
    if (int taken = 0; ioctl(fd, TIOCGEXCL, &taken) == 0 && taken != 0) {
        if (!locks.removedStale()) return failedAt("in use by another program (TIOCEXCL)", EBUSY);
        ioctl(fd, TIOCNXCL);
    }
    if (exclusive && ioctl(fd, TIOCEXCL) != 0) return failedAt("TIOCEXCL", lastError());
    return {};
}

port::Result<void> applyRaw(int fd, const termios& saved, const port::Settings& settings, speed_t speed)
{
    termios raw = saved;
    makeRaw(raw, settings);
    if (cfsetispeed(&raw, speed) != 0 || cfsetospeed(&raw, speed) != 0 || tcsetattr(fd, TCSANOW, &raw) != 0)
        return failedAt("tcsetattr", lastError());
    return {};
}

// The device opened at `path` as `fd`, looked at again (it may have changed
// since the look before the open), taken and set up. On failure `fd` is the
// caller's to close, before it lets go of `locks`.
port::Result<std::unique_ptr<port::Device>> setUp(int fd, const port::Text& path, const port::Settings& settings,
                                                  speed_t speed, const port::Identity* expected, LockFiles& locks)
{
    struct stat status {};
    if (fstat(fd, &status) != 0) return failedAt("fstat", lastError());
    if (const auto refused = refuseNonSerial(status); !refused) return refused.error();
    if (expected != nullptr && identityOf(status) != *expected)
        return failedAt("refused: another device came to the path while it was opened", 0);
    termios saved{};
    if (tcgetattr(fd, &saved) != 0) return failedAt("tcgetattr (not a terminal?)", lastError());
    const bool exclusive = !pseudoTerminal(status.st_rdev);
    if (const auto taken = takeExclusively(fd, std::string(path), locks, exclusive); !taken) return taken.error();
    if (const auto raw = applyRaw(fd, saved, settings, speed); !raw) {
        if (exclusive) ioctl(fd, TIOCNXCL);
        return raw.error();
    }
    const std::string driver = driverOf("/sys", major(status.st_rdev), minor(status.st_rdev));
    auto device = std::make_unique<TermiosDevice>(fd, std::string(path), saved, std::move(locks), exclusive, driver);
    if (!device) return failedAt("no memory for the device", ENOMEM);
    return device;
}

}  // namespace

std::string devicePath(unsigned number) { return "/dev/ttyS" + std::to_string(number - 1); }

const char* terminalAlias(dev_t device)
{
    if (device == makedev(5, 0)) return "the terminal this program was started from";
    if (device == makedev(5, 1)) return "the system console";
    if (device == makedev(4, 0)) return "the current virtual console";
    return nullptr;
}

std::string adapterInstance(const std::filesystem::path& sysfs, unsigned major, unsigned minor)
{
    std::error_code error;
    const auto link = sysfs / "dev/char" / (std::to_string(major) + ":" + std::to_string(minor)) / "device";
    const auto attached = std::filesystem::canonical(link, error);
    if (error) return {};
    // A root hub (usbN) has a serial file too, the address of its controller.
    for (const auto& folder : {attached.parent_path(), attached.parent_path().parent_path()}) {
        if (folder.filename().string().starts_with("usb")) break;
        if (const std::string serial = firstLine(folder / "serial"); !serial.empty()) return "serial " + serial;
    }
    return "at " + attached.string();
}

void makeRaw(termios& t, const port::Settings& settings)
{
    cfmakeraw(&t);
    t.c_iflag &= ~(IXOFF | IXANY | INPCK);
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    t.c_cflag |= CREAD | CLOCAL | sizeFlag(settings.dataBits) | parityFlags(settings.parity);
    if (settings.stopBits == 2) t.c_cflag |= CSTOPB;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
}

}  // namespace serial

namespace port::platform {

Text devicePath(unsigned number) { return Text(serial::devicePath(number)); }
Text namedDevice(const Text& name) { return name; }

Result<Identity> identify(const Text& path)
{
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) return Error{serial::lastError()};
    if (!S_ISCHR(status.st_mode)) return Error{ENOTTY};
    return serial::identityOf(status);
}

// Opens without making the device the controlling terminal and without
// waiting for carrier, and takes it for itself: its lock files, flock and
// TIOCEXCL (takeExclusively). Refuses anything but a character device, so
// that no regular file is ever locked, and a number that leads to another
// terminal, by its number from stat, before it is locked or opened.
Result<std::unique_ptr<Device>> open(const Text& path, const Settings& settings, const Identity* expected)
{
    const auto speed = serial::termiosSpeed(settings.baud);
    if (!speed) return serial::failedAt(join("termios has no speed ", settings.baud), EINVAL);
    struct stat found {};
    if (stat(path.c_str(), &found) != 0) return serial::failedAt("open", serial::lastError());
    if (const auto refused = serial::refuseNonSerial(found); !refused) return refused.error();
    serial::LockFiles locks;
    if (const auto taken = serial::takeLockFiles(locks, std::string(path)); !taken) return taken.error();
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const ErrorCode error = serial::lastError();
        return serial::failedAt(error == EBUSY ? "open: in use by another program (TIOCEXCL)" : "open", error);
    }
    auto device = serial::setUp(fd, path, settings, *speed, expected, locks);
    if (!device) ::close(fd);
    return device;
}

Status problem(const Text& path, ErrorCode error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENXIO:
    case ENODEV: return {Condition::NoDevice, error};
    case ENOTTY:
    case EISDIR: {
        struct stat status {};
        if (stat(path.c_str(), &status) != 0) return {Condition::NotTerminal};
        if (const char* alias = S_ISCHR(status.st_mode) ? serial::terminalAlias(status.st_rdev) : nullptr)
            return {Condition::NotSerialPort, 0, Text(alias)};
        return {Condition::NotTerminal, 0, Text(serial::kindOf(status))};
    }
    case EACCES:
    case EPERM: return {Condition::Denied, error, Text(serial::groupThatMayOpen(std::string(path)))};
    case EBUSY:
    case EWOULDBLOCK: return {Condition::InUse};
    default: return {Condition::CannotOpen, error};
    }
}

bool noModemLines(ErrorCode error) { return error == ENOTTY || error == EINVAL; }

Text shownName(const Text& path) { return path; }

const char* exampleDevice() { return "/dev/ttyUSB0"; }

bool namesOneAdapter(std::string_view path)
{
    return path.starts_with("/dev/serial/by-id/") || path.starts_with("/dev/serial/by-path/");
}

bool vanished(ErrorCode error) { return error == EIO || error == ENXIO || error == ENODEV; }

Text reason(ErrorCode error) { return std::strerror(static_cast<int>(error)); }

std::chrono::steady_clock::time_point now() { return std::chrono::steady_clock::now(); }

const char* request(Output line, bool on)
{
    if (line == Output::TXD) return on ? "TIOCSBRK" : "TIOCCBRK";
    return on ? "TIOCMBIS" : "TIOCMBIC";
}

const char* request(Input) { return "TIOCMGET"; }

}  // namespace port::platform
