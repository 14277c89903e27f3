/*
 * Gives the tests a pty to use as a serial device and checks each device path before OPENCOM may
 * open it. A test puts the path of a Pty into PORT_COMn, opens it through openCom, and reads the
 * effect from the master side. System calls that fail on the pty throw, while a path that might be
 * real hardware aborts the program.
 */
#include "TestSupport.h"

#include "Settings.h"

#include <Port.h>

#include <fcntl.h>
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

[[noreturn]] void fail(const std::string& what)
{
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

}  // namespace

Pty::Pty()
{
    // O_CLOEXEC keeps the master out of helper programs: a copy there would stop hangUp from
    // hanging up the slave.
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0) fail("posix_openpt");
    if (grantpt(master_) != 0 || unlockpt(master_) != 0) fail("grantpt/unlockpt");
    const char* name = ptsname(master_);
    if (name == nullptr) fail("ptsname");
    // Copied, as the next ptsname call may overwrite its buffer.
    path_ = name;
}

Pty::~Pty() { hangUp(); }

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
    if (master_ >= 0) close(master_);
    // Makes the destructor's second call harmless.
    master_ = -1;
}

bool safeForTests(const char* path)
{
    if (path == nullptr || *path == '\0') return false;
    // stat follows links, so a link is judged by its target.
    struct stat status {};
    if (stat(path, &status) != 0 || !S_ISCHR(status.st_mode)) return true;
    const unsigned kind = major(status.st_rdev);
    const bool ptySlave = kind >= 136 && kind <= 143;
    return ptySlave || status.st_rdev == makedev(1, 3);
}

int16_t openCom(const char* settings)
{
    // Text that does not parse names no port to check and goes straight to OPENCOM.
    if (const auto parsed = port::parseSettings(settings)) {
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
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && cfgetispeed(&a) == cfgetispeed(&b) &&
           cfgetospeed(&a) == cfgetospeed(&b) && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

}  // namespace serialtest
