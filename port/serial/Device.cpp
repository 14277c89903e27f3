#include "Device.h"

#include "Trace.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

namespace serial {
namespace {

struct Speed {
    unsigned baud;
    speed_t speed;
};

constexpr Speed speeds[] = {
    {110, B110},         {134, B134},         {150, B150},         {200, B200},
    {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},
    {38400, B38400},     {57600, B57600},     {115200, B115200},   {230400, B230400},
    {460800, B460800},   {500000, B500000},   {576000, B576000},   {921600, B921600},
    {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000}, {2000000, B2000000},
    {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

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

}  // namespace

std::string devicePath(unsigned number)
{
    const std::string variable = "PORT_COM" + std::to_string(number);
    const char* path = std::getenv(variable.c_str());
    return path != nullptr && *path != '\0' ? path : "/dev/ttyS" + std::to_string(number - 1);
}

std::optional<speed_t> termiosSpeed(unsigned baud)
{
    for (const Speed& s : speeds)
        if (s.baud == baud) return s.speed;
    return std::nullopt;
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

std::optional<Device> Device::open(const std::string& path, const port::Settings& settings)
{
    const auto speed = termiosSpeed(settings.baud);
    if (!speed) {
        traceFailure(path, "termios has no speed " + std::to_string(settings.baud));
        return std::nullopt;
    }
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        traceFailure(path, "open", errno);
        return std::nullopt;
    }
    const auto fail = [&](std::string_view what, int error) {
        traceFailure(path, what, error);
        ::close(fd);
        return std::nullopt;
    };
    struct stat status {};
    if (fstat(fd, &status) != 0) return fail("fstat", errno);
    if (!S_ISCHR(status.st_mode)) return fail("refused: not a character device", 0);
    termios saved{};
    if (tcgetattr(fd, &saved) != 0) return fail("tcgetattr (not a terminal?)", errno);
    if (flock(fd, LOCK_EX | LOCK_NB) != 0)
        return fail(errno == EWOULDBLOCK ? "in use by another program (flock)" : "flock", errno);
    if (ioctl(fd, TIOCEXCL) != 0) return fail("TIOCEXCL", errno);
    termios raw = saved;
    makeRaw(raw, settings);
    if (cfsetispeed(&raw, *speed) != 0 || cfsetospeed(&raw, *speed) != 0 ||
        tcsetattr(fd, TCSANOW, &raw) != 0) {
        const int error = errno;
        ioctl(fd, TIOCNXCL);
        return fail("tcsetattr", error);
    }
    return Device(fd, path, saved);
}

Device::Device(int fd, std::string path, const termios& saved)
    : fd_(fd), path_(std::move(path)), saved_(saved)
{
}

Device::Device(Device&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)), saved_(other.saved_)
{
}

Device& Device::operator=(Device&& other) noexcept
{
    std::swap(fd_, other.fd_);
    std::swap(path_, other.path_);
    std::swap(saved_, other.saved_);
    return *this;
}

Device::~Device()
{
    if (fd_ < 0) return;
    // A break held by TXD must not outlive our use of the line.
    ioctl(fd_, TIOCCBRK);
    ioctl(fd_, TIOCNXCL);
    if (tcsetattr(fd_, TCSANOW, &saved_) != 0) traceFailure(path_, "restoring termios (tcsetattr)", errno);
    ::close(fd_);
}

void Device::abandon()
{
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

}  // namespace serial
