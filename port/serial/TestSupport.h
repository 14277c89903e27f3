// Pseudo-terminals in place of serial devices, and the guard that keeps every
// test away from a real one.
#pragma once

#include <termios.h>

#include <cstdint>
#include <string>

namespace serialtest {

// A pty whose slave plays the serial device and whose master is the far
// side, from which the device's termios can be seen.
class Pty {
public:
    // A pty of the machine's devpts.
    Pty();
    // A pty of the devpts instance mounted at `devpts`, its slave at
    // `devpts`/N.
    explicit Pty(const std::string& devpts);
    ~Pty();
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    const std::string& path() const { return path_; }
    termios farSide() const;
    void setFarSide(const termios& t) const;
    speed_t farSpeed() const;

    // The device vanishes: the slave's descriptors are hung up.
    void hangUp();

private:
    int master_ = -1;
    std::string path_;
};

// A devpts instance of this process's own, in a mount namespace of its own:
// its pty numbers are reused by nobody but the test. Only root may make one.
class PrivatePtys {
public:
    // The folder of the instance, or the reason why there is none.
    static const std::string& folder();
    static const std::string& whyNone();
};

// Whether `path` cannot be a real serial device: a pty slave, /dev/null, a
// file that is not a character device, or nothing at all.
bool safeForTests(const char* path);

// OPENCOM, after making sure that the PORT_COMn which `settings` names is
// safe for tests; aborts the whole test program otherwise.
int16_t openCom(const char* settings);

// Every field of a termios that a port may change.
bool sameTermios(const termios& a, const termios& b);

}  // namespace serialtest
