// Preloaded into a test: gives the descriptors of one pty a set of modem
// lines and a break state, as if a modem were on the line, in place of the
// ENOTTY with which a pty refuses them. Every other request passes through.
// Like a real device, the fake goes when the pty is hung up. Dressed as an
// adapter, the pty also shows a USB serial adapter's device number, so that
// the library takes it back after an unplug as it would take an adapter.
#include <dlfcn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstdarg>

namespace {

dev_t device = 0;
int lines = 0;
bool breakHeld = false;
bool dressed = false;

using IoctlFn = int (*)(int, unsigned long, ...);
using StatFn = int (*)(const char*, struct stat*);
using FstatFn = int (*)(int, struct stat*);

int realIoctl(int fd, unsigned long request, void* argument)
{
    static const auto next = reinterpret_cast<IoctlFn>(dlsym(RTLD_NEXT, "ioctl"));
    return next(fd, request, argument);
}

int realStat(const char* path, struct stat* status)
{
    static const auto next = reinterpret_cast<StatFn>(dlsym(RTLD_NEXT, "stat"));
    return next(path, status);
}

int realFstat(int fd, struct stat* status)
{
    static const auto next = reinterpret_cast<FstatFn>(dlsym(RTLD_NEXT, "fstat"));
    return next(fd, status);
}

// /dev/ttyUSB0's number; the machine's own /dev/ttyUSB0, if any, is never
// opened for it: only the fake's pty is dressed.
int dress(int result, struct stat* status)
{
    if (result == 0 && dressed && device != 0 && S_ISCHR(status->st_mode) && status->st_rdev == device)
        status->st_rdev = makedev(188, 0);
    return result;
}

bool isModemRequest(unsigned long request)
{
    return request == TIOCMGET || request == TIOCMSET || request == TIOCMBIS || request == TIOCMBIC ||
           request == TIOCSBRK || request == TIOCCBRK;
}

bool onFakeDevice(int fd)
{
    struct stat status {};
    return device != 0 && realFstat(fd, &status) == 0 && S_ISCHR(status.st_mode) && status.st_rdev == device;
}

int answer(unsigned long request, int* bits)
{
    switch (request) {
    case TIOCMGET: *bits = lines; break;
    case TIOCMSET: lines = *bits; break;
    case TIOCMBIS: lines |= *bits; break;
    case TIOCMBIC: lines &= ~*bits; break;
    case TIOCSBRK: breakHeld = true; break;
    case TIOCCBRK: breakHeld = false; break;
    }
    return 0;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int ioctl(int fd, unsigned long request, ...)
{
    va_list arguments;
    va_start(arguments, request);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    if (!isModemRequest(request) || !onFakeDevice(fd)) return realIoctl(fd, request, argument);
    // A hung-up pty answers EIO to nearly everything; so does the fake then.
    winsize size{};
    if (realIoctl(fd, TIOCGWINSZ, &size) != 0) return -1;
    return answer(request, static_cast<int*>(argument));
}

// The pty at `path` gets the fake modem, with every line off and no break.
__attribute__((visibility("default"))) void fakeModemAttach(const char* path)
{
    struct stat status {};
    device = realStat(path, &status) == 0 ? status.st_rdev : 0;
    lines = 0;
    breakHeld = false;
}

__attribute__((visibility("default"))) int stat(const char* path, struct stat* status)
{
    return dress(realStat(path, status), status);
}

__attribute__((visibility("default"))) int fstat(int fd, struct stat* status)
{
    return dress(realFstat(fd, status), status);
}

// Whether the fake's pty shows itself as a USB serial adapter.
__attribute__((visibility("default"))) void fakeModemDressAsAdapter(int on) { dressed = on != 0; }

__attribute__((visibility("default"))) int fakeModemLines() { return lines; }
__attribute__((visibility("default"))) void fakeModemSetLines(int bits) { lines = bits; }
__attribute__((visibility("default"))) int fakeModemBreak() { return breakHeld ? 1 : 0; }

}  // extern "C"
