"""The real ostrel1 under Xvfb with the serial Port library, on ptys of a
private devpts instance: another program's pty at the port's path is never
taken, and a port that another program holds is taken once it is let go."""

import fcntl
import os
import termios
import time
import unittest

from harness.launchers import LauncherTestCase
from harness.ptys import PrivateDevpts, exclusive
from harness.xsession import wait_for

SERIAL = os.environ["VORLAN_SERIAL"]


class SerialReconnectTest(LauncherTestCase):
    launcher_name = "native"

    @classmethod
    def setUpClass(cls):
        cls.devpts = PrivateDevpts()
        super().setUpClass()

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        cls.devpts.remove()

    def pty(self):
        made = self.devpts.pty()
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
            self.assertFalse(exclusive(slave), "the stranger was made exclusive")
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
