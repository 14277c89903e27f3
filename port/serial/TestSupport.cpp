/*
 * Opens pty masters, from the machine's devpts or from an instance mounted for this process, and
 * keeps each slave's path for a test to pass on as a device. The termios calls go through the
 * master, since on Linux these reach the slave's settings. The private instance is made on the
 * first call of folder() or whyNone() and lasts until exit; an empty folder means that whyNone()
 * holds the reason. openCom checks the variable that names the device before it lets OPENCOM run.
 */
#include "TestSupport.h"

#include "LinuxDevice.h"
#include "Settings.h"

#include <Port.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace serialtest {

namespace {

// Reads errno itself, so call it straight after the call that failed.
[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what + ": " + std::strerror(errno)); }

}  // namespace

Pty::Pty()
{
    // Close-on-exec matters for hangUp: a program started from the test would otherwise inherit
    // the master and keep the pty alive after it is closed here.
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0) fail("posix_openpt");
    if (grantpt(master_) != 0 || unlockpt(master_) != 0) fail("grantpt/unlockpt");
    const char* name = ptsname(master_);
    if (name == nullptr) fail("ptsname");
    // ptsname returns a static buffer that its next call overwrites, hence the copy.
    path_ = name;
}

Pty::Pty(const std::string& devpts)
{
    master_ = open((devpts + "/ptmx").c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0) fail("opening " + devpts + "/ptmx");
    unsigned number = 0;
    int unlock = 0;
    // The number is asked for and the path built by hand, because the slave lies under `devpts`:
    // number 0 gives `devpts`/0. Writing 0 to the lock releases the slave, which cannot be opened
    // before that.
    if (ioctl(master_, TIOCGPTN, &number) != 0 || ioctl(master_, TIOCSPTLCK, &unlock) != 0) fail("TIOCGPTN/TIOCSPTLCK");
    path_ = devpts + "/" + std::to_string(number);
}

Pty::~Pty() { hangUp(); }

namespace {

// Mounts made here stay in this process's namespace: "/" is made private
// first, so that nothing propagates back to the machine. The folder is
// removed at exit, as it is seen from the machine too. The lock folder is
// private as well: a pty's lock file is named by its number alone, and
// every instance has a pty 0, so two tests running side by side would
// otherwise find each other's locks.
class Instance {
public:
    Instance()
    {
        if (unshare(CLONE_NEWNS) != 0) {
            whyNone = std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno) + " (needs root)";
            return;
        }
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            whyNone = std::string("making / private: ") + std::strerror(errno);
            return;
        }
        char made[] = "/tmp/vorlan-devpts-XXXXXX";
        if (mkdtemp(made) == nullptr) {
            whyNone = std::string("mkdtemp: ") + std::strerror(errno);
            return;
        }
        // newinstance starts a numbering of its own; without ptmxmode the instance's ptmx would
        // have mode 0 and refuse ordinary users.
        if (mount("devpts", made, "devpts", 0, "newinstance,ptmxmode=0666") != 0) {
            whyNone = std::string("mounting devpts: ") + std::strerror(errno);
            rmdir(made);
            return;
        }
        if (mount("tmpfs", lockFolder, "tmpfs", 0, "mode=1777") != 0) {
            whyNone = std::string("a private lock folder (tmpfs on ") + lockFolder + "): " + std::strerror(errno);
            umount2(made, MNT_DETACH);
            rmdir(made);
            return;
        }
        // Set last, so the destructor undoes only a complete setup; each failure above removes
        // what it had made.
        folder = made;
    }

    ~Instance()
    {
        if (folder.empty()) return;
        // A detaching unmount works even while a pty or lock file is still open, so the folder can
        // then be removed.
        umount2(lockFolder, MNT_DETACH);
        umount2(folder.c_str(), MNT_DETACH);
        rmdir(folder.c_str());
    }

    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    static constexpr const char* lockFolder = "/run/lock";
    std::string folder;
    std::string whyNone;
};

const Instance& instance()
{
    static const Instance made;
    return made;
}

}  // namespace

const std::string& PrivatePtys::folder() { return instance().folder; }
const std::string& PrivatePtys::whyNone() { return instance().whyNone; }

termios Pty::farSide() const
{
    termios t{};
    if (tcgetattr(master_, &t) != 0) fail("tcgetattr on the pty master");
    return t;
}

speed_t Pty::farSpeed() const
{
    const termios t = farSide();
    return cfgetospeed(&t);
}

void Pty::setFarSide(const termios& t) const
{
    if (tcsetattr(master_, TCSANOW, &t) != 0) fail("tcsetattr on the pty master");
}

void Pty::hangUp()
{
    // The destructor calls this again, so the descriptor is forgotten once closed; a second close
    // could hit an unrelated file that got the same number.
    if (master_ >= 0) close(master_);
    master_ = -1;
}

bool safeForTests(const char* path)
{
    // Unset or empty is refused, because devicePath then falls back to a /dev/ttyS device.
    if (path == nullptr || *path == '\0') return false;
    struct stat status {};
    // stat follows links, so a link to a serial device is judged by its target.
    if (stat(path, &status) != 0 || !S_ISCHR(status.st_mode)) return true;
    return serial::pseudoTerminal(status.st_rdev) || status.st_rdev == makedev(1, 3);
}

int16_t openCom(const char* settings)
{
    // For COM1 this looks up PORT_COM1. Settings that do not parse name no port to check and go
    // straight to OPENCOM.
    if (const auto parsed = port::parseSettings(settings, port::platform::baudRates())) {
        const std::string variable = "PORT_COM" + std::to_string(parsed->number);
        const char* path = std::getenv(variable.c_str());
        if (!safeForTests(path)) {
            std::fprintf(stderr, "refusing to run: %s is %s, not a pty; no test may reach a real serial device\n",
                         variable.c_str(), path != nullptr ? path : "unset");
            std::abort();
        }
    }
    return OPENCOM(settings);
}

bool sameTermios(const termios& a, const termios& b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b) &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

}  // namespace serialtest
