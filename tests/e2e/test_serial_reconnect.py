"""The real ostrel1 under Xvfb with the serial Port library, on ptys of a
private devpts instance, where a closed pty's number goes to the next pty
at once as on a shared machine, but only to this test's own: another
program's pty at the port's path is never taken, and a port that another
program holds is taken once it is let go."""

import ctypes
import fcntl
import os
import struct
import tempfile
import termios
import time
import unittest

from harness.launchers import LauncherTestCase
from harness.xsession import wait_for

SERIAL = os.environ["VORLAN_SERIAL"]
CLONE_NEWNS = 0x20000
MS_REC, MS_PRIVATE = 0x4000, 0x40000
TIOCGPTN, TIOCSPTLCK, TIOCGEXCL = 0x80045430, 0x40045431, 0x80045440


def private_devpts():
    """Mounts a devpts instance in a mount namespace of this process's own
    (its children's too); gives its folder, or raises SkipTest."""
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.unshare(CLONE_NEWNS) != 0:
        raise unittest.SkipTest("no private devpts instance: unshare(CLONE_NEWNS): "
                                f"{os.strerror(ctypes.get_errno())} (needs root)")
    if libc.mount(None, b"/", None, MS_REC | MS_PRIVATE, None) != 0:
        raise unittest.SkipTest(f"no private devpts instance: making / private: {os.strerror(ctypes.get_errno())}")
    folder = tempfile.mkdtemp(prefix="vorlan-devpts-")
    if libc.mount(b"devpts", folder.encode(), b"devpts", 0, b"newinstance,ptmxmode=0666") != 0:
        error = ctypes.get_errno()
        os.rmdir(folder)
        raise unittest.SkipTest(f"no private devpts instance: mounting devpts: {os.strerror(error)}")
    return folder


class Pty:
    """A pty of the private instance, cooked at 9600 baud, far from what the
    program asks for; its master is the far side."""

    def __init__(self, devpts):
        self.master = os.open(os.path.join(devpts, "ptmx"), os.O_RDWR | os.O_NOCTTY)
        number = struct.unpack("I", fcntl.ioctl(self.master, TIOCGPTN, b"\0" * 4))[0]
        fcntl.ioctl(self.master, TIOCSPTLCK, b"\0" * 4)
        self.path = os.path.join(devpts, str(number))
        attributes = termios.tcgetattr(self.master)
        attributes[4] = attributes[5] = termios.B9600
        attributes[3] |= termios.ICANON | termios.ECHO
        termios.tcsetattr(self.master, termios.TCSANOW, attributes)
        self.original = termios.tcgetattr(self.master)

    def speed(self):
        return termios.tcgetattr(self.master)[4]

    def close(self):
        if self.master is not None:
            os.close(self.master)
        self.master = None


class SerialReconnectTest(LauncherTestCase):
    launcher_name = "native"

    @classmethod
    def setUpClass(cls):
        cls.devpts = private_devpts()
        super().setUpClass()

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        ctypes.CDLL(None).umount2(cls.devpts.encode(), 2)  # MNT_DETACH
        os.rmdir(cls.devpts)

    def pty(self):
        made = Pty(self.devpts)
        self.addCleanup(made.close)
        return made

    def start_on(self, path):
        run = self.launcher.start(self, "ostrel1", SERIAL, env={"PORT_COM1": path})
        window = self.launcher.wait_windows(self.x, run)[0]
        return run, window

    def close_window(self, run, window):
        self.launcher.close(self.x, window)
        status, stderr = self.finish(run)
        self.assertEqual(status, 0, stderr)

    def assert_left_alone(self, stranger):
        """Three ticks later, the stranger's settings are its own and its slave
        is free: no lock, no exclusive flag."""
        time.sleep(3)
        self.assertEqual(termios.tcgetattr(stranger.master), stranger.original, "the stranger's settings changed")
        slave = os.open(stranger.path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        try:
            fcntl.flock(slave, fcntl.LOCK_EX | fcntl.LOCK_NB)
            exclusive = struct.unpack("i", fcntl.ioctl(slave, TIOCGEXCL, b"\0" * 4))[0]
            self.assertEqual(exclusive, 0, "the stranger was made exclusive")
        finally:
            os.close(slave)

    def stranger_at(self, path):
        stranger = self.pty()
        self.assertEqual(stranger.path, path, "the pty number was not reused")
        return stranger

    def test_a_pty_that_vanished_is_not_taken_back_when_another_gets_its_number(self):
        mine = self.pty()
        run, window = self.start_on(mine.path)
        wait_for(lambda: mine.speed() == termios.B1200, 5, "the port to be opened")
        mine.close()
        time.sleep(1.5)  # a tick sees it vanish and lets it go: the number is free
        stranger = self.stranger_at(mine.path)
        self.assert_left_alone(stranger)
        self.close_window(run, window)

    def test_a_pty_that_appears_after_the_start_is_not_taken(self):
        gone = self.pty()
        gone.close()
        run, window = self.start_on(gone.path)
        stranger = self.stranger_at(gone.path)
        self.assert_left_alone(stranger)
        self.close_window(run, window)

    def test_a_port_that_another_program_holds_is_taken_once_let_go(self):
        held = self.pty()
        holder = os.open(held.path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        fcntl.flock(holder, fcntl.LOCK_EX | fcntl.LOCK_NB)
        run, window = self.start_on(held.path)
        time.sleep(1.5)
        self.assertEqual(held.speed(), termios.B9600, "the held port was touched")
        os.close(holder)
        started = time.monotonic()
        wait_for(lambda: held.speed() == termios.B1200, 3, "the port to be taken once let go")
        self.assertLess(time.monotonic() - started, 1.5)
        self.close_window(run, window)
        self.assertEqual(termios.tcgetattr(held.master), held.original, "closing did not restore the port")


if __name__ == "__main__":
    unittest.main(verbosity=2)
