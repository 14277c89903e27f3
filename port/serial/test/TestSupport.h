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
    Pty();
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

// Whether `path` cannot be a real serial device: a pty slave, /dev/null, a
// file that is not a character device, or nothing at all.
bool safeForTests(const char* path);

// OPENCOM, after making sure that the PORT_COMn which `settings` names is
// safe for tests; aborts the whole test program otherwise.
int16_t openCom(const char* settings);

// Every field of a termios that a port may change.
bool sameTermios(const termios& a, const termios& b);

}  // namespace serialtest
