// Preloaded into a test: gives the descriptors of one pty a set of modem
// lines and a break state, as if a modem were on the line, in place of the
// ENOTTY with which a pty refuses them. Every other request passes through.
// Like a real device, the fake goes when the pty is hung up. When told to,
// it also counts the input lines' changes as a UART's driver does
// (TIOCGICOUNT), with counts that the test sets; else that request reaches
// the pty, which refuses it. Told to time changes, it counts each change
// of the inputs itself and waits for one as a UART's driver does
// (TIOCMIWAIT), looking every millisecond. Dressed as an
// adapter, the pty also shows a USB serial adapter's device number, so that
// the library takes it back after an unplug as it would take an adapter.
//
// Preloaded into another program (a serial server), it is attached and
// watched through the environment: FAKE_MODEM_DEVICE names the pty,
// FAKE_MODEM_INPUTS a file from which each request reads the input lines
// (TIOCM_* bits as a decimal number), and FAKE_MODEM_OUTPUTS a file to which
// each change is written as "DTR RTS BREAK" (0 or 1 each). FAKE_MODEM_TIMED=1
// has it time changes.
#include <dlfcn.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <pthread.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

dev_t device = 0;
int lines = 0;
bool breakHeld = false;
bool dressed = false;
bool counting = false;
bool timing = false;
serial_icounter_struct counts{};
// A thread waiting in TIOCMIWAIT reads the lines while the caller's thread
// drives them.
pthread_mutex_t linesLock = PTHREAD_MUTEX_INITIALIZER;

using IoctlFn = int (*)(int, unsigned long, ...);
using StatFn = int (*)(const char*, struct stat*);
using FstatFn = int (*)(int, struct stat*);

IoctlFn nextIoctl(const char* name) { return reinterpret_cast<IoctlFn>(dlsym(RTLD_NEXT, name)); }

int realIoctl(int fd, unsigned long request, void* argument)
{
    static const auto next = nextIoctl("ioctl");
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
    if (request == TIOCGICOUNT) return counting;
    if (request == TIOCMIWAIT) return timing;
    return request == TIOCMGET || request == TIOCMSET || request == TIOCMBIS || request == TIOCMBIC ||
           request == TIOCSBRK || request == TIOCCBRK;
}

bool onFakeDevice(int fd)
{
    struct stat status {};
    return device != 0 && realFstat(fd, &status) == 0 && S_ISCHR(status.st_mode) && status.st_rdev == device;
}

const char* inputsFile = nullptr;
const char* outputsFile = nullptr;

constexpr int inputBits = TIOCM_CTS | TIOCM_DSR | TIOCM_CAR | TIOCM_RNG;

// Sets the lines, counting each input's change when timing.
void setLines(int bits)
{
    const int changed = (lines ^ bits) & inputBits;
    lines = bits;
    if (!timing) return;
    if ((changed & TIOCM_CTS) != 0) ++counts.cts;
    if ((changed & TIOCM_DSR) != 0) ++counts.dsr;
    if ((changed & TIOCM_CAR) != 0) ++counts.dcd;
    if ((changed & TIOCM_RNG) != 0) ++counts.rng;
}

void readInputs()
{
    if (inputsFile == nullptr) return;
    FILE* file = std::fopen(inputsFile, "r");
    if (file == nullptr) return;
    int bits = 0;
    if (std::fscanf(file, "%d", &bits) == 1) setLines((lines & ~inputBits) | (bits & inputBits));
    std::fclose(file);
}

// Returns at the first change of a line in `mask`; -1 with EINTR when a
// signal ends the wait first.
int waitForChange(int mask)
{
    pthread_mutex_lock(&linesLock);
    const serial_icounter_struct before = counts;
    pthread_mutex_unlock(&linesLock);
    for (;;) {
        pthread_mutex_lock(&linesLock);
        readInputs();
        const bool changed = ((mask & TIOCM_CTS) != 0 && counts.cts != before.cts) ||
                             ((mask & TIOCM_DSR) != 0 && counts.dsr != before.dsr) ||
                             ((mask & TIOCM_CAR) != 0 && counts.dcd != before.dcd) ||
                             ((mask & TIOCM_RNG) != 0 && counts.rng != before.rng);
        pthread_mutex_unlock(&linesLock);
        if (changed) return 0;
        const timespec millisecond{0, 1'000'000};
        if (nanosleep(&millisecond, nullptr) != 0) return -1;
    }
}

// Written whole under another name and renamed, so that a reader never sees
// half of it.
void writeOutputs()
{
    if (outputsFile == nullptr) return;
    char next[4096];
    std::snprintf(next, sizeof next, "%s.new", outputsFile);
    FILE* file = std::fopen(next, "w");
    if (file == nullptr) return;
    std::fprintf(file, "%d %d %d\n", (lines & TIOCM_DTR) != 0 ? 1 : 0, (lines & TIOCM_RTS) != 0 ? 1 : 0,
                 breakHeld ? 1 : 0);
    std::fclose(file);
    std::rename(next, outputsFile);
}

int answerLocked(unsigned long request, void* argument)
{
    if (request == TIOCGICOUNT) {
        readInputs();
        *static_cast<serial_icounter_struct*>(argument) = counts;
        return 0;
    }
    int* bits = static_cast<int*>(argument);
    readInputs();
    switch (request) {
    case TIOCMGET: *bits = lines; break;
    case TIOCMSET: setLines(*bits); break;
    case TIOCMBIS: setLines(lines | *bits); break;
    case TIOCMBIC: setLines(lines & ~*bits); break;
    case TIOCSBRK: breakHeld = true; break;
    case TIOCCBRK: breakHeld = false; break;
    }
    if (request != TIOCMGET) writeOutputs();
    return 0;
}

int answer(unsigned long request, void* argument)
{
    // TIOCMIWAIT's argument is the mask itself.
    if (request == TIOCMIWAIT) return waitForChange(static_cast<int>(reinterpret_cast<std::intptr_t>(argument)));
    pthread_mutex_lock(&linesLock);
    const int result = answerLocked(request, argument);
    pthread_mutex_unlock(&linesLock);
    return result;
}

}  // namespace

extern "C" void fakeModemAttach(const char* path);

namespace {

__attribute__((constructor)) void attachFromEnvironment()
{
    const char* path = std::getenv("FAKE_MODEM_DEVICE");
    if (path == nullptr) return;
    inputsFile = std::getenv("FAKE_MODEM_INPUTS");
    outputsFile = std::getenv("FAKE_MODEM_OUTPUTS");
    fakeModemAttach(path);
    if (const char* timed = std::getenv("FAKE_MODEM_TIMED"); timed != nullptr && timed[0] == '1')
        counting = timing = true;
}

}  // namespace

namespace {

// `next`: the C library's own entry point that the caller meant.
int fakeIoctl(IoctlFn next, int fd, unsigned long request, void* argument)
{
    if (!isModemRequest(request) || !onFakeDevice(fd)) return next(fd, request, argument);
    // A hung-up pty answers EIO to nearly everything; so does the fake then.
    winsize size{};
    if (realIoctl(fd, TIOCGWINSZ, &size) != 0) return -1;
    return answer(request, argument);
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int ioctl(int fd, unsigned long request, ...)
{
    va_list arguments;
    va_start(arguments, request);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    static const auto next = nextIoctl("ioctl");
    return fakeIoctl(next, fd, request, argument);
}

#if defined(__i386__)
// What 32-bit programs built with a 64-bit time_t call (wine's ntdll does).
__attribute__((visibility("default"))) int __ioctl_time64(int fd, unsigned long request, ...)
{
    static const auto next = nextIoctl("__ioctl_time64");
    va_list arguments;
    va_start(arguments, request);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    return fakeIoctl(next, fd, request, argument);
}
#endif

// The pty at `path` gets the fake modem, with every line off and no break.
__attribute__((visibility("default"))) void fakeModemAttach(const char* path)
{
    struct stat status {};
    device = realStat(path, &status) == 0 ? status.st_rdev : 0;
    lines = 0;
    breakHeld = false;
    counting = false;
    timing = false;
    counts = {};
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
__attribute__((visibility("default"))) void fakeModemSetLines(int bits)
{
    pthread_mutex_lock(&linesLock);
    setLines(bits);
    pthread_mutex_unlock(&linesLock);
}
__attribute__((visibility("default"))) int fakeModemBreak() { return breakHeld ? 1 : 0; }

// The changes of CTS, DSR, DCD and RI counted so far, from now on answered to
// TIOCGICOUNT.
__attribute__((visibility("default"))) void fakeModemSetCounts(int cts, int dsr, int dcd, int rng)
{
    counting = true;
    counts.cts = cts;
    counts.dsr = dsr;
    counts.dcd = dcd;
    counts.rng = rng;
}

// From now on each change of the inputs is counted, and TIOCMIWAIT waits
// for one.
__attribute__((visibility("default"))) void fakeModemTimeChanges() { counting = timing = true; }

}  // extern "C"
