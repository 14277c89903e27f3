/*
 * Turns single ioctls on the caller's descriptor into plain error returns, keeping no state
 * between calls.
 */
#include "ModemLines.h"

#include <sys/ioctl.h>

#include <cerrno>

namespace serial {

int driveLine(int fd, int line, bool on)
{
    return ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &line) == 0 ? 0 : errno;
}

int driveBreak(int fd, bool on) { return ioctl(fd, on ? TIOCSBRK : TIOCCBRK) == 0 ? 0 : errno; }

int readLine(int fd, int line, bool& on)
{
    int lines = 0;
    // On failure `on` keeps the caller's value.
    if (ioctl(fd, TIOCMGET, &lines) != 0) return errno;
    on = (lines & line) != 0;
    return 0;
}

}  // namespace serial
