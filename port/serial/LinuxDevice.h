// The Linux serial device under the shared core: COMn is PORT_COMn or
// /dev/ttyS(n-1), held open through termios and the modem-control ioctls.
// What is declared here is what the tests check without opening a device.
#pragma once

#include "Platform.h"
#include "Settings.h"

#include <sys/sysmacros.h>
#include <sys/types.h>
#include <termios.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace serial {

// The device that COMn is when PORT_COMn names none: /dev/ttyS(n-1).
std::string devicePath(unsigned number);

// Whether `device` is a Unix98 pseudo-terminal slave, /dev/pts/N in any
// devpts instance. Inline, for the tests' guard against real devices too.
inline bool pseudoTerminal(dev_t device)
{
    const unsigned kind = major(device);
    return kind >= 136 && kind <= 143;
}

// What a device number that is no device of its own but leads to another
// terminal stands for, for the texts ("the system console"), else null:
// /dev/tty (5:0) is the caller's controlling terminal, /dev/console (5:1)
// the console and /dev/tty0 (4:0) the current virtual console. A lock
// taken by that name protects nothing, and the terminal set up through it
// is the user's own.
const char* terminalAlias(dev_t device);

// What tells the adapter of device number `major`:`minor` from another that
// gets the same number, as sysfs (mounted at `sysfs`) says: "serial S", S
// being the USB serial number, found in the `serial` file one or two folders
// above the tty's device folder (ttyACM: one, ttyUSB: two) and below the
// root hub (usbN); else "at F", F
// being that device folder (bus, USB port and interface); empty when sysfs
// has no device folder for the number.
std::string adapterInstance(const std::filesystem::path& sysfs, unsigned major, unsigned minor);

// The driver of the tty with device number `major`:`minor`, as sysfs
// (mounted at `sysfs`) names it: the folder that dev/char/MAJ:MIN/device/driver
// leads to, as /sys/class/tty/NAME/device/driver does. Empty when sysfs
// names none (a pseudo-terminal).
std::string driverOf(const std::filesystem::path& sysfs, unsigned major, unsigned minor);

// What a device of `driver` is for the texts ("this USB CDC device") when
// the driver answers for `line` without being able to read it; else null.
const char* unreadableThrough(std::string_view driver, port::Input line);

// Raw mode with the data bits, parity and stop bits of `settings`; no flow
// control, so that RTS and DTR stay ours to drive; the receiver on and
// the modem lines not needed to open (CLOCAL). The speed is left as it is.
void makeRaw(termios& t, const port::Settings& settings);

}  // namespace serial
