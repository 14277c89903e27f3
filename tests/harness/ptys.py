"""Ptys for the serial tests: one cooked far from what a program asks for,
and a devpts instance of the test's own, in a mount namespace of its own,
where a closed pty's number goes to the next pty at once as on a shared
machine, but only to the test's own ptys. The namespace has a lock folder
(/run/lock, which /var/lock leads to) of its own too: the UUCP lock files
of its ptys ("LCK..0") would otherwise meet those of another test's."""

import ctypes
import fcntl
import os
import struct
import tempfile
import termios
import unittest
from pathlib import Path

CLONE_NEWNS = 0x20000
MS_REC, MS_PRIVATE = 0x4000, 0x40000
MNT_DETACH = 2
TIOCGPTN, TIOCSPTLCK, TIOCGEXCL = 0x80045430, 0x40045431, 0x80045440


def cook(master):
    """Sets the pty of `master` cooked at 9600 baud, far from what the
    programs ask for, so that every change shows; gives those settings."""
    attributes = termios.tcgetattr(master)
    attributes[4] = attributes[5] = termios.B9600
    attributes[3] |= termios.ICANON | termios.ECHO
    termios.tcsetattr(master, termios.TCSANOW, attributes)
    return termios.tcgetattr(master)


def exclusive(fd):
    """Whether the terminal of `fd` has TIOCEXCL set."""
    return struct.unpack("i", fcntl.ioctl(fd, TIOCGEXCL, b"\0" * 4))[0] != 0



def wine_com_on_a_pty(test, prefix, number=1):
    """Points COM`number` of the wine prefix `prefix` (the fixed path
    <prefix>/ports/comN, to which scripts/wine-prefix maps it) at a new pty
    of the test's own until the test ends; gives the pty's master and slave."""
    link = Path(prefix) / "ports" / f"com{number}"
    link.parent.mkdir(parents=True, exist_ok=True)
    master, slave = os.openpty()
    test.addCleanup(os.close, master)
    test.addCleanup(os.close, slave)
    link.unlink(missing_ok=True)
    link.symlink_to(os.ttyname(slave))
    test.addCleanup(link.unlink, missing_ok=True)
    return master, slave

class PrivateDevpts:
    """Mounts a devpts instance in a mount namespace of this process's own
    (its children's too), or raises SkipTest saying why it cannot."""

    def __init__(self):
        libc = ctypes.CDLL(None, use_errno=True)

        def refuse(what):
            raise unittest.SkipTest(f"no private devpts instance: {what}: {os.strerror(ctypes.get_errno())}")
        if libc.unshare(CLONE_NEWNS) != 0:
            refuse("unshare(CLONE_NEWNS) (needs root)")
        if libc.mount(None, b"/", None, MS_REC | MS_PRIVATE, None) != 0:
            refuse("making / private")
        self.folder = tempfile.mkdtemp(prefix="vorlan-devpts-")
        if libc.mount(b"devpts", self.folder.encode(), b"devpts", 0, b"newinstance,ptmxmode=0666") != 0:
            error = ctypes.get_errno()
            os.rmdir(self.folder)
            raise unittest.SkipTest(f"no private devpts instance: mounting devpts: {os.strerror(error)}")
        self.locks = "/run/lock"
        if libc.mount(b"tmpfs", self.locks.encode(), b"tmpfs", 0, b"mode=1777") != 0:
            refuse("a private lock folder (tmpfs on /run/lock)")

    def remove(self):
        ctypes.CDLL(None).umount2(self.locks.encode(), MNT_DETACH)
        ctypes.CDLL(None).umount2(self.folder.encode(), MNT_DETACH)
        os.rmdir(self.folder)

    def pty(self):
        return Pty(self.folder)


class Pty:
    """A cooked pty of a devpts instance; its master is the far side."""

    def __init__(self, devpts):
        self.master = os.open(os.path.join(devpts, "ptmx"), os.O_RDWR | os.O_NOCTTY)
        number = struct.unpack("I", fcntl.ioctl(self.master, TIOCGPTN, b"\0" * 4))[0]
        fcntl.ioctl(self.master, TIOCSPTLCK, b"\0" * 4)
        self.path = os.path.join(devpts, str(number))
        self.original = cook(self.master)

    def speed(self):
        return termios.tcgetattr(self.master)[4]

    def close(self):
        if self.master is not None:
            os.close(self.master)
        self.master = None
